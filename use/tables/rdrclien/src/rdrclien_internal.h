// For the tests of the client only: takes over a connected descriptor as the
// connection of an opened reader, so that replies can be fed to READ, WRITE and
// CLOSE without a server.
#pragma once

void rdrclienAdoptConnection(int fd);
