#pragma once

// The main window, TForm1 of unit Unit1: the form, the poll timer, and the objects of the run it
// owns (shared state, adapter, link, poll engine, operator actions). The link and the engine see
// it only as Controls and Timer.

#include "link/adapter.h"
#include "link/controls.h"
#include "link/sensor_link.h"
#include "link/shared_state.h"
#include "poll/poll_engine.h"
#include "window/form_services.h"
#include "window/operator_actions.h"

#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>

namespace Ui {
class TForm1;
}

namespace rozovuv {

inline constexpr int kClientWidth = 474;
inline constexpr int kClientHeight = 555;
inline constexpr int kFontPixels = 11;
inline constexpr Colour clNavy{0x800000};

// Timer1 as the poll engine drives it. Enabling a running timer leaves it running and setting the
// interval it already has does not restart it, so the engine's "off, step, on" pattern restarts
// the count only at the end of a step.
class FormTimer final : public Timer {
public:
    FormTimer();
    void setInterval(int milliseconds) override;
    void setEnabled(bool enabled) override;
    QTimer& qtimer() { return timer_; }

private:
    QTimer timer_;
};

class TForm1 final : public QWidget, public Controls {
    Q_OBJECT

public:
    // Missing services fall back to defaults that store nothing and unlock nothing.
    explicit TForm1(std::unique_ptr<Adapter> adapter, std::unique_ptr<SettingsStore> settings = {},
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

    using QWidget::setEnabled;
    using QWidget::setGeometry;

    // The control of that name; null for Timer1, which is no widget.
    QWidget* control(Control c) const;

    // The run's objects, for the shell and for tests that step the tool tick by tick.
    SharedState& state() { return state_; }
    SensorLink& link() { return link_; }
    PollEngine& engine() { return engine_; }
    OperatorActions& actions() { return actions_; }
    QTimer& timer1() { return Timer1.qtimer(); }
    int languageIndex() const { return LanguageIndex; }
    int expertMode() const { return actions_.ExpertMode; }

signals:
    // The settings could not be written at close; the window closes all the same.
    void settingsSaveFailed(const QString& reason);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    void ApplyLanguage();
    void ComboBox4Change(int selectedIndex);
    void Button9Click();

    void setUpLook();
    void bindControls();
    void connectHandlers();

    std::unique_ptr<Ui::TForm1> ui_;
    std::array<QWidget*, kControlCount> controls_{};
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<ExpertCodeCheck> expertCode_;
    std::unique_ptr<Adapter> adapter_;
    SharedState state_;
    SensorLink link_;
    FormTimer Timer1;
    PollEngine engine_;
    OperatorActions actions_;
    int LanguageIndex = 0;
    bool closed_ = false;
};

} // namespace rozovuv
