// QRXUUserGroupList: the user members of one group of the machine, sorted and
// unique, with a cursor that hands them out in order. Members are the group's
// listed members and every user whose primary group it is (NSS).
#pragma once

#include <set>

#include "basetool/qrxstring.h"

class QRXUUserGroupList {
public:
    enum Error { NO_ERROR = 0, NO_SUCH_GROUP = 1, ACCESS_DENIED = 2, OTHER_ERROR = 3 };

    // An empty list, then setGroup(group).
    explicit QRXUUserGroupList(const QRXString& group);
    ~QRXUUserGroupList() = default;

    // Reads the group's user members into the list (members read before stay)
    // and puts the cursor on the first member. Not ok with error 1 for an
    // unknown group, 2 access denied, 3 other.
    QRXUUserGroupList& setGroup(const QRXString& group);

    Error error() const { return error_; }
    int isOk() const { return ok_; }
    QRXString group() const { return group_; }
    // 1 when name is a member (exact, case-sensitive), else 0.
    int contains(QRXString name) const;
    void resetUserListCursor();
    // 1 with the member under the cursor (the cursor moves on), or 0 with the
    // empty text past the last member.
    int getUserFromUserList(QRXString& name);

private:
    Error error_ = NO_ERROR;
    int ok_ = 0;
    QRXString group_;
    std::set<QRXString> members_;
    std::set<QRXString>::const_iterator cursor_;
};
