#pragma once

// The built window for tests: a TForm1 on a session on the test's own thread, over a scripted
// adapter (or one the test brings), with settings the test can preset and read back, and an
// expert code of the test's choosing, provisioned as an installer does. Timer1 is cut off from
// the engine so that only the test decides when a tick runs.

#include "app/expert_code.h"
#include "inline_session.h"
#include "poll_control_access.h"
#include "scripted_adapter.h"
#include "session/session_host.h"
#include "window/Unit1.h"
#include "window/form_defaults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <memory>

namespace rozovuv::test {

inline constexpr auto kTestCode = "Q9z#";

// kTestCode provisioned once per test program, hashed by the product's own code.
inline QStringList testCodeDirs() {
    static QTemporaryDir dir;
    static const bool written = [] {
        QString error;
        const bool ok = writeExpertCodeFile(expertCodeFileIn(dir.path()),
                                            hashExpertCode(QString::fromLatin1(kTestCode)), error);
        if (!ok)
            qFatal("cannot provision the test code: %s", qPrintable(error));
        return ok;
    }();
    Q_UNUSED(written);
    return {dir.path()};
}

// Settings kept by the test, so it can look at them after the window has gone.
class SharedSettings final : public SettingsStore {
public:
    explicit SharedSettings(std::shared_ptr<TransientSettings> store) : store_(std::move(store)) {}
    FormSettings load() override { return store_->load(); }
    std::optional<SaveFailure> save(const FormSettings& s) override {
        if (!failWith_)
            return store_->save(s);
        return failWith_;
    }
    std::optional<SaveFailure> failWith_;

private:
    std::shared_ptr<TransientSettings> store_;
};

struct FormRig {
    // `codeDirs`: where the expert code is looked for; the test's own code by default.
    explicit FormRig(FormSettings initial = {}, std::unique_ptr<Adapter> own = {},
                     const QStringList& codeDirs = testCodeDirs())
        : settings(std::make_shared<TransientSettings>(initial)) {
        if (!own) {
            auto scripted = std::make_unique<ScriptedAdapter>();
            adapter = scripted.get();
            own = std::move(scripted);
        }
        auto store = std::make_unique<SharedSettings>(settings);
        settingsStore = store.get();
        auto host = std::make_unique<InlineSession>(std::move(own), true);
        host_ = host.get();
        form = std::make_unique<TForm1>(std::move(host), std::move(store),
                                        std::make_unique<ProvisionedExpertCode>(codeDirs));
        QObject::disconnect(&timer1(), &QTimer::timeout, nullptr, nullptr);
        QObject::disconnect(&session().timer1Restart(), &QTimer::timeout, nullptr, nullptr);
    }

    Session& session() const { return *host_->session(); }
    QTimer& timer1() const { return session().timer1(); }
    PollFields& state() const { return PollControlTestAccess::fields(session().control()); }

    template <typename T = QWidget> T* w(const char* name) const {
        T* const found = form->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    QTabWidget* pages() const { return w<QTabWidget>("PageControl1"); }

    // What a tick does: the adapter check first, then one step.
    void tick() { session().tick(); }

    bool showActive() {
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get());
    }
    void showPage(const char* sheet) { pages()->setCurrentWidget(w(sheet)); }

    // A left click in the middle of a control, as the operator makes it.
    void click(const char* name) { QTest::mouseClick(w(name), Qt::LeftButton); }

    // A click on Login, and its outcome on screen: the check runs on a worker.
    bool login() {
        QSignalSpy checked(form.get(), &TForm1::loginChecked);
        click("Button9");
        return checked.wait(10000);
    }

    std::shared_ptr<TransientSettings> settings;
    SharedSettings* settingsStore = nullptr;
    ScriptedAdapter* adapter = nullptr; // null when the test brought its own
    std::unique_ptr<TForm1> form;

private:
    InlineSession* host_ = nullptr;
};

// The text a control shows, whatever its kind; the tab text for a page.
inline QString shownText(const QWidget& window, QWidget* w) {
    if (auto* pages = window.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
        pages && pages->indexOf(w) >= 0)
        return pages->tabText(pages->indexOf(w));
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(w))
        return group->title();
    if (auto* line = qobject_cast<QLineEdit*>(w))
        return line->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        return plain->toPlainText();
    if (auto* rich = qobject_cast<QTextEdit*>(w))
        return rich->toPlainText();
    if (auto* box = qobject_cast<QComboBox*>(w)) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items.join(QLatin1Char('|'));
    }
    return {};
}

} // namespace rozovuv::test
