// The static members of QRXUGlobal and their readers and setters.
#include "ufmsrvr/qrxuglobal.h"

// Keeps one set of settings and error codes for the whole process, reached through the static
// readers and setters below. The texts are handed out by value, so a reader's copy does not follow
// a later set.
QRXString QRXUGlobal::moduleName_;
int32_t QRXUGlobal::logLevel_ = 4;
int32_t QRXUGlobal::umSysError_ = 0;
int32_t QRXUGlobal::umBadDBError_ = 0;
int QRXUGlobal::ignorePPId_ = 0;
QRXString QRXUGlobal::zibolGroup_;

QRXString QRXUGlobal::moduleName() { return moduleName_; }
long QRXUGlobal::logLevel() { return logLevel_; }
long QRXUGlobal::umSysError() { return umSysError_; }
long QRXUGlobal::umBadDBError() { return umBadDBError_; }
int QRXUGlobal::ignorePPId() { return ignorePPId_; }
QRXString QRXUGlobal::zibolGroup() { return zibolGroup_; }

void QRXUGlobal::setModuleName(const QRXString& name) { moduleName_ = name; }
void QRXUGlobal::setLogLevel(const long& level) { logLevel_ = static_cast<int32_t>(level); }
// Narrowed to 32 bits here and widened again by the reader. fill() in frame.cpp resets it for each
// answer it builds.
void QRXUGlobal::setUmSysError(const long& error) { umSysError_ = static_cast<int32_t>(error); }
void QRXUGlobal::setUmBadDBError(const long& error) { umBadDBError_ = static_cast<int32_t>(error); }
void QRXUGlobal::setIgnorePPId(const int& ignore) { ignorePPId_ = ignore; }
void QRXUGlobal::setZibolGroup(const QRXString& group) { zibolGroup_ = group; }
