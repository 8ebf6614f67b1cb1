#!/usr/bin/python3
"""qstorerabbit: the queue store on PostgreSQL against a message broker's confirmed put rate.

In one run: (r) P processes publishing N persistent 1 KB messages to one durable
queue of a private RabbitMQ broker on 127.0.0.1, each message waiting for its
publisher confirm (the broker confirms once the message is on its disk); then
(a) `qstorebench --db pg -p P -n N`, the store's PUT on a private PostgreSQL
cluster. Prints both put rates and (a)/(r).

  qstorerabbit.py [-n messages] [-p processes] [-s text bytes] [--bin folder] [-k]

The broker is Debian's rabbitmq-server with its own node name, ports, data and
log folders under a fresh run folder ($TMPDIR, else /var/tmp), and its own
epmd; both are stopped by their process ids at the end. Needs python3-pika.
"""

import argparse
import multiprocessing
import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

RABBIT_BIN = "/usr/lib/rabbitmq/bin"
QUEUE = "qstorebench"
START_SECONDS = 120  # the broker's boot on a loaded machine
PUBLISH_SECONDS = 1800  # one publisher's share of the messages, at the slowest


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Broker:
    """A private RabbitMQ node: its own epmd, ports, data and logs."""

    def __init__(self, folder):
        self.folder = folder
        self.amqp_port = free_port()
        self.dist_port = free_port()
        self.epmd_port = free_port()
        self.node = "zbqsr%d@localhost" % os.getpid()
        for sub in ("mnesia", "log", "home"):
            os.makedirs(os.path.join(folder, sub), exist_ok=True)
        with open(os.path.join(folder, "rabbitmq.conf"), "w") as conf:
            conf.write("listeners.tcp.default = 127.0.0.1:%d\n" % self.amqp_port)
            conf.write("loopback_users.guest = true\n")
        with open(os.path.join(folder, "enabled_plugins"), "w") as plugins:
            plugins.write("[].\n")
        self.env = dict(os.environ)
        self.env.update({
            "HOME": os.path.join(folder, "home"),
            "ERL_EPMD_PORT": str(self.epmd_port),
            "ERL_EPMD_ADDRESS": "127.0.0.1",
            "RABBITMQ_NODENAME": self.node,
            "RABBITMQ_NODE_IP_ADDRESS": "127.0.0.1",
            "RABBITMQ_NODE_PORT": str(self.amqp_port),
            "RABBITMQ_DIST_PORT": str(self.dist_port),
            "RABBITMQ_MNESIA_BASE": os.path.join(folder, "mnesia"),
            "RABBITMQ_LOG_BASE": os.path.join(folder, "log"),
            "RABBITMQ_CONFIG_FILE": os.path.join(folder, "rabbitmq.conf"),
            "RABBITMQ_ENABLED_PLUGINS_FILE": os.path.join(folder, "enabled_plugins"),
            "RABBITMQ_PID_FILE": os.path.join(folder, "rabbit.pid"),
            "RABBITMQ_ADVANCED_CONFIG_FILE": os.path.join(folder, "advanced.config"),
        })
        self.epmd = None
        self.server = None

    def start(self):
        self.epmd = subprocess.Popen(["epmd", "-port", str(self.epmd_port), "-address", "127.0.0.1"],
                                     env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        log = open(os.path.join(self.folder, "log", "startup.log"), "w")
        self.server = subprocess.Popen([os.path.join(RABBIT_BIN, "rabbitmq-server")], env=self.env,
                                       stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        # rabbitmqctl wait returns when the node has booted, or fails when it died.
        wait = subprocess.run([os.path.join(RABBIT_BIN, "rabbitmqctl"), "-n", self.node, "wait",
                               "--timeout", str(START_SECONDS), self.env["RABBITMQ_PID_FILE"]],
                              env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if wait.returncode != 0:
            raise RuntimeError("the broker did not start (see %s/log): %s" % (self.folder, wait.stdout.strip()))

    def stop(self):
        if self.server is not None:
            subprocess.run([os.path.join(RABBIT_BIN, "rabbitmqctl"), "-n", self.node, "stop"], env=self.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                self.server.wait(timeout=60)
            except subprocess.TimeoutExpired:
                os.killpg(self.server.pid, signal.SIGKILL)
                self.server.wait()
        if self.epmd is not None:
            self.epmd.terminate()
            self.epmd.wait()


def publisher(port, count, text_bytes, ready, start, results):
    import pika
    connection = pika.BlockingConnection(pika.ConnectionParameters(host="127.0.0.1", port=port))
    channel = connection.channel()
    channel.confirm_delivery()
    body = bytes(ord("A") + k % 26 for k in range(text_bytes))
    persistent = pika.BasicProperties(delivery_mode=2)
    ready.put(os.getpid())
    start.wait()
    for _ in range(count):
        # With confirms on, basic_publish returns once the broker confirmed the
        # message (raises when it refused it).
        channel.basic_publish(exchange="", routing_key=QUEUE, body=body, properties=persistent, mandatory=True)
    results.put(time.monotonic())
    connection.close()


def broker_rate(port, messages, processes, text_bytes):
    import pika
    connection = pika.BlockingConnection(pika.ConnectionParameters(host="127.0.0.1", port=port))
    channel = connection.channel()
    channel.queue_declare(queue=QUEUE, durable=True)
    ready = multiprocessing.Queue()
    start = multiprocessing.Event()
    results = multiprocessing.Queue()
    shares = [messages // processes + (1 if i < messages % processes else 0) for i in range(processes)]
    workers = [multiprocessing.Process(target=publisher, args=(port, n, text_bytes, ready, start, results)) for n in shares]
    for w in workers:
        w.start()
    # The publishers connect before the start: their connects are not timed.
    for _ in workers:
        ready.get(timeout=START_SECONDS)
    began = time.monotonic()
    start.set()
    try:
        ends = [results.get(timeout=PUBLISH_SECONDS) for _ in workers]
    except queue.Empty:
        raise RuntimeError("a publisher did not finish within %d s" % PUBLISH_SECONDS)
    for w in workers:
        w.join()
        if w.exitcode != 0:
            raise RuntimeError("a publisher failed")
    stored = channel.queue_declare(queue=QUEUE, durable=True, passive=True).method.message_count
    connection.close()
    if stored != messages:
        raise RuntimeError("the queue holds %d messages, %d were confirmed" % (stored, messages))
    return messages / (max(ends) - began)


def main():
    parser = argparse.ArgumentParser(description="the store on PostgreSQL against RabbitMQ's confirmed put rate")
    parser.add_argument("-n", type=int, default=4000, help="messages per path (default 4000)")
    parser.add_argument("-p", type=int, default=16, help="processes at once (default 16)")
    parser.add_argument("-s", type=int, default=1024, help="text bytes (default 1024)")
    parser.add_argument("--bin", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../build/bin"),
                        help="the folder of qstorebench (default build/bin of this checkout)")
    parser.add_argument("-k", action="store_true", help="keep the run's folder")
    o = parser.parse_args()
    if o.n < o.p or o.p < 1:
        parser.error("-n must be at least -p, -p at least 1")
    qstorebench = os.path.join(os.path.abspath(o.bin), "qstorebench")
    if not os.access(qstorebench, os.X_OK):
        parser.error("no qstorebench in " + o.bin)
    folder = tempfile.mkdtemp(prefix="qstorerabbit.", dir=os.environ.get("TMPDIR", "/var/tmp"))
    try:
        compare(o, qstorebench, folder)
    finally:
        # A failed run leaves nothing behind either, unless asked to.
        if o.k:
            print("run folder kept: " + folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)


def compare(o, qstorebench, folder):
    broker = Broker(folder)
    try:
        broker.start()
        rabbit = broker_rate(broker.amqp_port, o.n, o.p, o.s)
    finally:
        broker.stop()
    print("(r) RabbitMQ, durable queue, persistent messages, a confirm per message: %.0f puts/s" % rabbit)
    sys.stdout.flush()
    run = subprocess.run([qstorebench, "--db", "pg", "-p", str(o.p), "-n", str(o.n), "-s", str(o.s)],
                         stdout=subprocess.PIPE, text=True)
    print(run.stdout, end="")
    if run.returncode != 0:
        sys.exit("qstorerabbit: qstorebench failed")
    match = re.search(r"^\s*%d\s+qstoredb\s+(\d+)" % o.p, run.stdout, re.M)
    if not match:
        sys.exit("qstorerabbit: no put rate in qstorebench's output")
    store = float(match.group(1))
    print("(a) qstoredb on PostgreSQL at %d processes: %.0f puts/s;  (a)/(r) %.2f" % (o.p, store, store / rabbit))


if __name__ == "__main__":
    main()
