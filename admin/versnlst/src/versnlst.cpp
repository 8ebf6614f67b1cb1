// versnlst: lists, for every program and shared library of the installation,
// the version texts it carries (a mark of four bytes, at-sign, parenthesis,
// hash, parenthesis, and what follows up to a zero byte) and
// the MD5 digest of the file, so an installation can be compared with what it
// should be. Programs are the regular files of $QRX_PATH/bin, libraries the
// files $QRX_PATH/lib/*.so.
#include <glob.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int EXIT_NO_PATH = 255;   // -1
constexpr int EXIT_NO_FILES = 254;  // -2
constexpr size_t kTextMax = 491;    // characters of a version text after "@(#)"

const char kUsage[] =
    "Usage: versnlst\n"
    "Lists every program of $QRX_PATH/bin and every library $QRX_PATH/lib/*.so with the\n"
    "version texts it carries and its MD5 checksum. Exit status: 0 listed, 255 QRX_PATH is\n"
    "not set, 254 a folder holds no file to list.\n";

// The mark that begins a version text, each byte one above its value, so that
// this program does not carry the mark itself where it would list it.
const unsigned char kMarkAbove[4] = {'@' + 1, '(' + 1, '#' + 1, ')' + 1};

// Finds the version texts of a byte stream that arrives in blocks: a mark
// begun in one block goes on in the next.
class VersionScanner {
public:
    void feed(const unsigned char* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            const unsigned char c = data[i];
            if (inText_) {
                if (c == 0) {
                    emit();
                } else if (text_.size() < kTextMax) {
                    text_ += static_cast<char>(c);
                }
                continue;
            }
            if (c == kMarkAbove[matched_] - 1) {
                if (++matched_ == 4) {
                    inText_ = true;
                    matched_ = 0;
                }
            } else {
                // A byte that breaks the mark does not begin a new one.
                matched_ = 0;
            }
        }
    }
    void end() {
        if (inText_) emit();
    }

private:
    void emit() {
        std::printf("   %c%c%c%c%s\n", kMarkAbove[0] - 1, kMarkAbove[1] - 1, kMarkAbove[2] - 1, kMarkAbove[3] - 1,
                    text_.c_str());
        text_.clear();
        inText_ = false;
    }
    int matched_ = 0;
    bool inText_ = false;
    std::string text_;
};

void listFile(const std::string& path) {
    std::printf("File: %s\n", path.c_str());
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::printf("  WARNING: File %s could not be opened.\n", path.c_str());
        return;
    }
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    bool digest = md && EVP_DigestInit_ex(md, EVP_md5(), nullptr) == 1;
    if (!digest) std::printf("CryptCreateHash failed: %u\n", 0u);
    VersionScanner scanner;
    std::vector<unsigned char> block(65536);
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), f)) > 0) {
        if (digest && EVP_DigestUpdate(md, block.data(), n) != 1) {
            std::printf("CryptHashData failed: %u\n", 0u);
            digest = false;
        }
        scanner.feed(block.data(), n);
    }
    scanner.end();
    std::fclose(f);
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (digest && EVP_DigestFinal_ex(md, value, &length) == 1) {
        std::printf("   MD5 checksum: ");
        for (unsigned i = 0; i < length; ++i) std::printf("%02x ", value[i]);
        std::printf("\n");
    } else if (digest) {
        std::printf("CryptGetHashParam failed: %u\n", 0u);
    }
    EVP_MD_CTX_free(md);
}

// Lists the files of pattern (regular files only); false when there are none.
bool listFiles(const std::string& pattern) {
    glob_t g{};
    std::vector<std::string> files;
    if (glob(pattern.c_str(), 0, nullptr, &g) == 0)
        for (size_t i = 0; i < g.gl_pathc; ++i) {
            struct stat st {};
            if (stat(g.gl_pathv[i], &st) == 0 && S_ISREG(st.st_mode)) files.push_back(g.gl_pathv[i]);
        }
    globfree(&g);
    if (files.empty()) {
        std::printf("Cannot find files for '%s'. GLE=%u\n", pattern.c_str(), static_cast<unsigned>(ENOENT));
        return false;
    }
    for (const std::string& f : files) listFile(f);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const bool help = !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "-?");
        if (!help) std::fprintf(stderr, "versnlst: unknown option or argument \"%s\"\n", argv[1]);
        std::fputs(kUsage, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    const char* path = std::getenv("QRX_PATH");
    if (!path) {
        std::printf("Error: Environment variable QRX_PATH not found!\n");
        return EXIT_NO_PATH;
    }
    if (!listFiles(std::string(path) + "/bin/*")) return EXIT_NO_FILES;
    if (!listFiles(std::string(path) + "/lib/*.so")) return EXIT_NO_FILES;
    return 0;
}
