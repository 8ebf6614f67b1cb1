// The sample password setting.
#include "samplepw.h"

#include <cstdlib>
#include <fstream>

namespace apisampl {

bool samplePassword(std::string* password) {
    password->clear();
    if (const char* value = std::getenv(kPasswordSetting); value != nullptr && value[0] != '\0') {
        *password = value;
        return true;
    }
    const char* root = std::getenv("QRX_PATH");
    if (root == nullptr || root[0] == '\0') return false;
    std::ifstream file(std::string(root) + "/" + kPasswordFile);
    if (!std::getline(file, *password)) password->clear();
    if (!password->empty() && password->back() == '\r') password->pop_back();
    return !password->empty();
}

}  // namespace apisampl
