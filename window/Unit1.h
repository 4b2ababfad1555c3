#pragma once

// The main window, TForm1 of unit Unit1: the form and its handlers. The run itself is a session
// the shell hands over; the window forwards the operator's clicks to it and shows what it
// reports, through FormView, on its controls.

#include "session/session_host.h"
#include "window/controls.h"
#include "window/form_services.h"
#include "window/form_view.h"

#include <QThreadPool>
#include <QWidget>
#include <array>
#include <memory>

namespace Ui {
class TForm1;
}

namespace rozovuv {

class ReadoutTools;

inline constexpr int kClientWidth = 474;
inline constexpr int kClientHeight = 555;
inline constexpr int kFontPixels = 11;
inline constexpr Colour clNavy{0x800000};

class TForm1 final : public QWidget, public Controls {
    Q_OBJECT

public:
    // Missing services fall back to defaults that store nothing and unlock nothing.
    explicit TForm1(std::unique_ptr<SessionHost> session,
                    std::unique_ptr<SettingsStore> settings = {},
                    std::unique_ptr<ExpertCodeCheck> expertCode = {}, QWidget* parent = nullptr);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // --- Controls ---
    void setText(Control c, std::string_view utf8) override;
    void appendText(Control c, std::string_view utf8) override;
    void scrollToLastLine(Control c) override;
    void setColour(Control c, Colour colour) override;
    void setEnabled(Control c, bool enabled) override;
    void setChecked(Control c, bool checked) override;
    bool isChecked(Control c) const override;
    void setSelection(Control c, int index) override;
    void setItems(Control c, const std::vector<std::string>& utf8Items) override;
    void setTabVisible(Control c, bool visible) override;
    void setGeometry(Control c, Rect r) override;
    void setToolTip(Control c, std::string_view utf8) override;

    using QWidget::setEnabled;
    using QWidget::setGeometry;

    // The control of that name; null for Timer1, which is no widget.
    QWidget* control(Control c) const;

    SessionHost& session() { return *session_; }
    FormView& view() { return view_; }
    // The trend, the recording and the calibration record, on the readout's context menu.
    ReadoutTools& tools() { return *tools_; }
    int languageIndex() const { return LanguageIndex; }
    int expertMode() const { return ExpertMode; }
    // The close has run: the supply is off and the settings have been written (or not).
    bool closedDown() const { return closed_; }

    // Whether the window system tells the window where it stands (Wayland does not): where it
    // cannot, the close stores the position the window was opened at. Set from the platform.
    void setPositionKnown(bool known) { positionKnown_ = known; }

signals:
    // The settings could not be written at close; the window closes all the same. The shell words
    // the failure (settingsNotSavedText) in the language it shows it in.
    void settingsSaveFailed(const rozovuv::SaveFailure& failure);
    // A login has been checked and its outcome shown.
    void loginChecked();
    // No code can unlock the expert page on this PC, in English, once per login.
    void expertCodeUnavailable(const QString& reason);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    void ApplyLanguage();
    void ComboBox4Change(int selectedIndex);
    void ComboBox2Change(int selectedIndex);
    void Button8Click();
    void Button9Click();
    void loginResult(int ticket, bool matched, const ExpertCodeProblem& problem);
    void showLoginProblem();

    void setUpLook();
    void bindControls();
    void connectHandlers();
    void setUpPageNavigation();
    // The next (1) or previous (-1) page shown, wrapping around.
    void stepPage(int step);
    void pageChanged(int index);

    std::unique_ptr<Ui::TForm1> ui_;
    std::array<QWidget*, kControlCount> controls_{};
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<ExpertCodeCheck> expertCode_;
    FormView view_;
    std::unique_ptr<SessionHost> session_;
    std::unique_ptr<ReadoutTools> tools_;
    int LanguageIndex = 0;
    // 1 while the expert page is unlocked; kept across runs by the settings.
    int ExpertMode = 0;
    bool closed_ = false;
    int currentPage_ = 0;
    bool positionKnown_ = true;
    QPoint openedAt_;
    // The trend window's place as the settings had it.
    QRect savedTrendPlace_;
    // Logins are numbered; only the outcome of the newest is shown.
    int loginTicket_ = 0;
    ExpertCodeProblem loginProblem_;
    // The key derivation of a login runs here, off the window's thread. Declared last, so it is
    // destroyed (waiting for a check under way) before the code check it uses.
    QThreadPool loginChecks_;
};

} // namespace rozovuv
