// The three dialogs of the include criteria, on the GUI kit: the include
// dialog 102, the pre-agreement mask dialog 103 and the user search mask
// dialog 130. Each reads its first values from the application object, whose
// fields hold the profile as loaded; the include dialog never writes the
// profile: the application takes its values after confirmation.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "bkeslct/bkeslct.h"
#include "guikit/guikit.h"

// Results of DoModal.
enum : int { BKESLCT_IDOK = 1, BKESLCT_IDCANCEL = 2 };

// The help context of all three dialogs.
inline constexpr long kIncludeHelpContext = 19000;

// The dialog classes' common part: the modal run on a definition table and
// the help (F1 and "&Help" show the library's help file at context 19000).
class BkeslctDialog {
public:
    explicit BkeslctDialog(const CIncludeDialog2App* app) : app_(app) {}
    virtual ~BkeslctDialog() = default;
    // Runs the dialog to its end: BKESLCT_IDOK or BKESLCT_IDCANCEL (also when
    // it cannot be made).
    int DoModal();
    void ShowHelp() const;
    GkWin win() const { return win_; }

protected:
    virtual const GkCtlDef* Definition() const = 0;
    virtual void OnInitDialog() = 0;
    // A control event other than the help button.
    virtual void OnControl(const GkEvent& ev) = 0;
    // Confirmation: the values into the members, then the dialog ends.
    virtual void OnOK();
    void EndDialog(int result);
    GkWin ctl(int id) const { return gk_win_get_ctl(win_, id); }
    bool ticked(int id) const { return gk_ctl_is_checked(ctl(id)); }
    void tick(int id, bool on) { gk_ctl_set_checked(ctl(id), on); }
    void toggle(int id) { tick(id, !ticked(id)); }
    void enable(int id, bool on) { gk_vobj_set_enabled(ctl(id), on); }
    std::string text(int id) const;
    void setText(int id, const std::string& t) { gk_vobj_set_title(ctl(id), t.c_str()); }
    int selection(int id) const { return gk_list_get_first_sel(ctl(id)); }
    void select(int id, int index) { gk_list_set_sel(ctl(id), index, true); }

    const CIncludeDialog2App* app_;
    GkWin win_ = 0;
    int result_ = BKESLCT_IDCANCEL;

private:
    static long Handler(GkWin win, GkEvent* ev);
};

// Dialog 103 "Pre-agreement mask".
class CPreagMaskDlg : public BkeslctDialog {
public:
    using BkeslctDialog::BkeslctDialog;
    // The eight choices, in the order via paper, via BKE, own bank,
    // correspondent, manually, automatically, uni-directional, bi-directional.
    bool viaPaper = false, viaBke = false, ownBank = false, corBank = false;
    bool manually = false, automatically = false, uniDir = false, biDir = false;

protected:
    const GkCtlDef* Definition() const override;
    void OnInitDialog() override;
    void OnControl(const GkEvent& ev) override;
    void OnOK() override;
};

// Dialog 130 "User search mask".
class CUserSearchMaskDlg : public BkeslctDialog {
public:
    explicit CUserSearchMaskDlg(const CIncludeDialog2App* app);
    // Row n (0 to 4): the kind selection and the user id; joinSel[n] is the
    // join word between rows n and n+1.
    int32_t kindSel[5] = {0, 0, 0, 0, 0};
    int32_t joinSel[4] = {0, 0, 0, 0};
    std::string GetUser1() const { return userId_[0]; }
    std::string GetUser2() const { return userId_[1]; }
    std::string GetUser3() const { return userId_[2]; }
    std::string GetUser4() const { return userId_[3]; }
    std::string GetUser5() const { return userId_[4]; }

protected:
    const GkCtlDef* Definition() const override;
    void OnInitDialog() override;
    void OnControl(const GkEvent& ev) override;
    void OnOK() override;

private:
    std::string userId_[5];
};

// Dialog 102 "Bilateral Key Exchange - Include ...".
class CIncludeDialog2Dlg : public BkeslctDialog {
public:
    explicit CIncludeDialog2Dlg(const CIncludeDialog2App* app);

    std::string fromDateText;  // as the date field shows it, dd.mm.yyyy
    bool userMaskTaken = false, preagMaskTaken = false;
    std::unique_ptr<CUserSearchMaskDlg> userSearchDlg;
    int32_t dayCount = 0;
    bool oldKeys = false, receive = false, send = false, userSearchOn = false;
    bool preagOn = false, exchangeOn = false, approved = false, unapproved = false;
    bool viaPaper = false, viaBke = false, ownBank = false, corBank = false;
    bool manually = false, automatically = false, uniDir = false, biDir = false;
    int32_t userJoinSel[4] = {0, 0, 0, 0};
    int32_t userKindSel[5] = {0, 0, 0, 0, 0};
    std::string corDestMask, ownDestMask, corKmaMask, ownKmaMask;
    int32_t listSel[5] = {-1, -1, -1, -1, -1};  // 1049, 1050, 1051, 1052, 1053
    std::string dayCountText;
    time_t fromDate = 0;

protected:
    const GkCtlDef* Definition() const override;
    void OnInitDialog() override;
    void OnControl(const GkEvent& ev) override;
    void OnOK() override;

private:
    void DoDataExchange(bool toMembers);
    void OnPreagCheck();
    void OnApprovedCheck();
    void OnUnapprovedCheck();
    void OnUserSearchCheck();
    void OnExchangeCheck();
    void OnFromDateChange();
    void OnDaysSpin(int action);
    void OnDaysTyped();
    void OnSpecifyPreag();
    void OnSpecifyUsers();
};
