#include "window/Unit1.h"

#include "ui_Unit1.h"
#include "window/artwork.h"
#include "window/form_defaults.h"
#include "window/language_table.h"
#include "window/maker.h"
#include "window/problem_texts.h"
#include "window/qt_texts.h"
#include "window/readout_tools.h"
#include "window/tooltip_text.h"
#include "window/widgets.h"
#include "window/window_font.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabBar>
#include <QTextDocument>
#include <algorithm>
#include <memory>

namespace rozovuv {

namespace {

QString fromUtf8(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::size_t indexOf(Control c) {
    return static_cast<std::size_t>(c);
}

bool isTabSheet(Control c) {
    return c == Control::TabSheet1 || c == Control::TabSheet2 || c == Control::TabSheet3 ||
           c == Control::TabSheet4;
}

// The tools on the form's readout controls (Memo1, Memo9, Memo3 to Memo6, the level bar Shape6
// and Shape7, the identification line Label1 and its Panel1), following its language box.
std::unique_ptr<ReadoutTools> attachReadoutTools(TForm1& form) {
    std::vector<QWidget*> controls;
    for (const Control c :
         {Control::Memo1, Control::Memo9, Control::Memo3, Control::Memo4, Control::Memo5,
          Control::Memo6, Control::Shape6, Control::Shape7, Control::Label1, Control::Panel1})
        controls.push_back(form.control(c));
    auto tools = std::make_unique<ReadoutTools>(
        form, form.view(), std::move(controls),
        ReadoutTools::Hooks{[&form] { return form.languageIndex(); },
                            [&form] { return form.expertMode() == 1; }},
        form.control(Control::Panel1));
    // Connected after the form's own handler, so the language has changed when this runs.
    auto* box = qobject_cast<QComboBox*>(form.control(Control::ComboBox4));
    QObject::connect(box, &QComboBox::currentIndexChanged, tools.get(),
                     [t = tools.get()] { t->retranslate(); });
    // A wrong code locks the expert page, and the trend's position and output values with it,
    // whether readings come or not.
    QObject::connect(&form, &TForm1::loginChecked, tools.get(),
                     [t = tools.get()] { t->expertModeChanged(); });
    return tools;
}

// Flat buttons instead of notebook tabs; the selected page's button looks pressed. Set on the tab
// bar alone: a style sheet on the page control would reach every control on the pages and cut
// them off from the window's palette. A style sheet's palette() is the application's, the
// desktop's scheme: the colours are the light palette's, written in.
constexpr auto kFlatTabs = R"(
QTabBar::tab {
    color: %1;
    background: %2;
    border: 1px solid %3;
    border-radius: 2px;
    padding: 3px 7px;
    margin: 2px 4px 3px 0px;
}
QTabBar::tab:selected { background: %4; border-color: %5; }
QTabBar::tab:hover:!selected { background: %6; }
QTabBar::tab:selected:focus { border: 1px dotted %1; }
)";

// The style's standard palette with every colour set, so that none is taken from the
// application's palette (the desktop's scheme) when a widget resolves its own.
QPalette lightPalette() {
    QPalette p = QApplication::style()->standardPalette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (int role = 0; role < QPalette::NColorRoles; ++role)
            if (role != QPalette::NoRole)
                p.setBrush(group, static_cast<QPalette::ColorRole>(role),
                           p.brush(group, static_cast<QPalette::ColorRole>(role)));
    return p;
}

} // namespace

TForm1::TForm1(std::unique_ptr<SessionHost> session, std::unique_ptr<SettingsStore> settings,
               std::unique_ptr<ExpertCodeCheck> expertCode, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TForm1>()),
      settings_(settings ? std::move(settings) : std::make_unique<TransientSettings>()),
      expertCode_(expertCode ? std::move(expertCode) : std::make_unique<NoExpertCode>()),
      view_(*this), session_(std::move(session)) {
    // Font and text colour first: the labels size themselves to their text in this font.
    setFont(windowFont(kFontPixels));
    // The style's own light palette under the navy text, whatever the desktop's scheme: a dark
    // one would put the navy on near-black.
    QPalette navyText = lightPalette();
    // Active and inactive only: a disabled control keeps the style's grey text, so Button8
    // reads as unavailable until a calibration has ended.
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            navyText.setColor(group, role, toQColor(clNavy));
    setPalette(navyText);

    ui_->setupUi(this);
    setUpLook();
    bindControls();
    connectHandlers();
    setUpPageNavigation();
    FormCreate();
    loginChecks_.setMaxThreadCount(1);
    tools_ = attachReadoutTools(*this);
    tools_->setSavedTrendPlace(savedTrendPlace_);
    // Timer1 starts with the session: the first tick comes one interval after creation. The
    // readout's tools see every event after the view.
    session_->start(*tools_, this);
}

TForm1::~TForm1() {
    // Destroyed without being closed (a test, a failed start): the sensor's supply still goes off.
    if (!closed_)
        session_->stop();
}

void TForm1::setUpLook() {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);

    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(QPixmap::fromImage(renderIcon(size)));
    setWindowIcon(icon);

    // Flat buttons have no page frame under them.
    ui_->PageControl1->setDocumentMode(true);
    ui_->PageControl1->tabBar()->setDrawBase(false);
    const QPalette light = lightPalette();
    const auto colour = [&light](QPalette::ColorRole role) { return light.color(role).name(); };
    ui_->PageControl1->tabBar()->setStyleSheet(QString::fromLatin1(kFlatTabs).arg(
        colour(QPalette::ButtonText), colour(QPalette::Button), colour(QPalette::Mid),
        colour(QPalette::Midlight), colour(QPalette::Dark), colour(QPalette::Light)));
    ui_->PageControl1->setUsesScrollButtons(false);

    ui_->Label19->setFont(windowFont(19));
    ui_->Label19->setText(fromUtf8(kMakerShortName));
    ui_->Label20->setText(fromUtf8(kMakerAddress));
    ui_->Label21->setText(fromUtf8(kMakerContact));
    ui_->Image2->setPixmap(QPixmap::fromImage(renderLogo()));

    for (QLabel* label : findChildren<QLabel*>()) {
        if (label == ui_->Image2)
            continue;
        label->setContentsMargins(0, missingLeading(label->font()), 0, 0);
        label->adjustSize();
    }
}

void TForm1::bindControls() {
    for (int i = 0; i < kControlCount; ++i) {
        const auto c = static_cast<Control>(i);
        if (c == Control::Timer1)
            continue;
        controls_[indexOf(c)] = findChild<QWidget*>(fromUtf8(controlName(c)));
        Q_ASSERT_X(controls_[indexOf(c)], "TForm1", "control missing from the form");
    }
}

void TForm1::connectHandlers() {
    // A command button only leaves its request in the session's one request slot; the engine
    // sends it after its next status read.
    const std::array<std::pair<QPushButton*, Request>, 7> requests{{
        {ui_->Button1, Request::SetLowerLimit},
        {ui_->Button2, Request::SetUpperLimit},
        {ui_->Button3, Request::ResetLimits},
        {ui_->Button4, Request::Restart},
        {ui_->Button5, Request::ClearLimitsAndShift},
        {ui_->Button6, Request::FactoryDefaults},
        {ui_->Button7, Request::StartCalibration},
    }};
    for (const auto& [button, request] : requests)
        connect(button, &QPushButton::clicked, this, [this, r = request] {
            session_->post([r](Session& session) { session.request(r); });
        });
    connect(ui_->Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
    connect(ui_->Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
    // A link button ends the step under way at its current read, so the supply follows the click
    // at once even while a silent sensor keeps the step waiting; each click is its own toggle.
    connect(ui_->Button10, &QPushButton::clicked, this,
            [this] { session_->postLinkClick([](Session& s) { s.toggleConnect(); }); });
    connect(ui_->Button11, &QPushButton::clicked, this,
            [this] { session_->postLinkClick([](Session& s) { s.togglePower(); }); });

    // Only the operator's choice arrives here: the program sets selections with signals blocked.
    connect(ui_->ComboBox2, &QComboBox::currentIndexChanged, this,
            [this](int index) { ComboBox2Change(index); });
    connect(ui_->ComboBox4, &QComboBox::currentIndexChanged, this,
            [this](int index) { ComboBox4Change(index); });

    // A wheel turned over the range box on the way down the page would send the sensor a new
    // output range and re-identify it, and the box may hold the focus without the operator
    // having chosen it (opening the page by its tab gives it the focus). So a closed list takes
    // no wheel at all; an open one scrolls as usual, its view gets those events. The language
    // box does the same: a stray notch would rewrite every text of the window.
    ui_->ComboBox2->installEventFilter(this);
    ui_->ComboBox4->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        const auto* box = qobject_cast<QComboBox*>(watched);
        if (box && !box->view()->isVisible()) {
            event->ignore();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::setUpPageNavigation() {
    QTabWidget* const pages = ui_->PageControl1;
    QTabBar* const tabs = pages->tabBar();
    // A click on a tab focuses the tab bar, as a page control keeps the focus when its tab is
    // clicked; Qt would otherwise hand it on to a control of the new page, where one stray key
    // (Space on a button, an arrow on the range box) sends the sensor a command.
    tabs->setFocusPolicy(Qt::StrongFocus);
    currentPage_ = pages->currentIndex();
    connect(pages, &QTabWidget::currentChanged, this, [this](int index) { pageChanged(index); });

    // The page keys are the window's own: a focused combo box or text box would take Ctrl+Tab
    // for itself, and Qt has no Ctrl+PgUp/PgDn.
    const auto bind = [this](std::initializer_list<QKeySequence> keys, int step) {
        for (const QKeySequence& key : keys) {
            auto* shortcut = new QShortcut(key, this);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, this, [this, step] { stepPage(step); });
        }
    };
    bind({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, 1);
    bind({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
          QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
         -1);
}

void TForm1::stepPage(int step) {
    QTabWidget* const pages = ui_->PageControl1;
    const int count = pages->count();
    for (int i = 1; i < count; ++i) {
        const int index = ((currentPage_ + step * i) % count + count) % count;
        if (pages->isTabVisible(index) && pages->isTabEnabled(index)) {
            pages->setCurrentIndex(index);
            return;
        }
    }
}

void TForm1::pageChanged(int index) {
    QTabWidget* const pages = ui_->PageControl1;
    // Whatever moved there, a hidden page never stays current.
    if (index >= 0 && !pages->isTabVisible(index) && pages->isTabVisible(currentPage_)) {
        pages->setCurrentIndex(currentPage_);
        return;
    }
    currentPage_ = index;
    pages->tabBar()->setFocus(Qt::OtherFocusReason);
}

void TForm1::FormCreate() {
    const FormSettings stored = settings_->load();
    move(stored.Left, stored.Top);
    openedAt_ = QPoint(stored.Left, stored.Top);
    if (stored.trendPlaced())
        savedTrendPlace_ =
            QRect(stored.TrendLeft, stored.TrendTop, stored.TrendWidth, stored.TrendHeight);
    LanguageIndex = stored.LanguageIndex;
    ExpertMode = stored.ExpertMode;

    setSelection(Control::ComboBox4, LanguageIndex);
    for (const Control c : {Control::ComboBox2, Control::ComboBox4, Control::Edit1})
        setColour(c, clPaleYellow);
    view_.ShowLevel(0);
    setTabVisible(Control::TabSheet2, ExpertMode == 1);
    ApplyLanguage();
}

void TForm1::ApplyLanguage() {
    rozovuv::ApplyLanguage(*this, LanguageIndex);
    qtTextsFollow(LanguageIndex);
    view_.setLanguage(LanguageIndex);
    showLoginProblem();
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!closed_)
        FormClose();
    event->accept();
}

void TForm1::FormClose() {
    closed_ = true;
    // The step under way ends at its read; no tick may reopen the adapter after the release.
    session_->stop();
    // A login under way counts: its outcome is what the operator clicked for.
    loginChecks_.waitForDone();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);

    const QPoint at = positionKnown_ ? pos() : openedAt_;
    FormSettings current{at.y(), at.x(), LanguageIndex, ExpertMode};
    const QRect trend = tools_->trendPlace();
    if (!trend.isEmpty()) {
        // Where the window system does not tell a window its place, only the size is learnt.
        const QPoint trendAt = positionKnown_ ? trend.topLeft() : savedTrendPlace_.topLeft();
        current.TrendLeft = trendAt.x();
        current.TrendTop = trendAt.y();
        current.TrendWidth = trend.width();
        current.TrendHeight = trend.height();
    }
    if (const auto failure = settings_->save(current))
        emit settingsSaveFailed(*failure);
}

void TForm1::ComboBox4Change(int selectedIndex) {
    rozovuv::ComboBox4Change(*this, selectedIndex, LanguageIndex);
    qtTextsFollow(LanguageIndex);
    view_.setLanguage(LanguageIndex);
    showLoginProblem();
}

void TForm1::ComboBox2Change(int selectedIndex) {
    view_.rangeChosen();
    session_->post([selectedIndex](Session& s) { s.chooseOutputRange(selectedIndex); });
}

void TForm1::Button8Click() {
    session_->post([](Session& s) { s.request(Request::SetZeroPoint); });
    setEnabled(Control::Button8, false);
}

// The login needs nothing of the sensor: the code check and the page are the window's own. The
// check derives a key on purpose slowly (a fifth of a second), so it runs on a worker and its
// outcome comes back to the window's thread.
//
// The code leaves the field as it is read: setText drops the field's undo steps, which hold every
// character typed, and the field's own buffer is then ours alone to overwrite. The one UTF-8 copy
// is shared by the worker's copies of the task and wiped when the last one goes.
void TForm1::Button9Click() {
    const int ticket = ++loginTicket_;
    struct Entered {
        std::string utf8;
        ~Entered() { wipe(utf8); }
    };
    auto entered = std::make_shared<Entered>();
    {
        QString typed = ui_->Edit1->text();
        ui_->Edit1->setText(QString());
        QByteArray utf8 = typed.toUtf8();
        entered->utf8.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        wipe(utf8.data(), static_cast<std::size_t>(utf8.size()));
        // Detached from the field by setText, so this writes over the field's own text.
        std::fill(typed.begin(), typed.end(), QChar(0));
    }
    loginChecks_.start([this, ticket, entered] {
        const bool matched = expertCode_->matches(entered->utf8);
        const ExpertCodeProblem problem = matched ? ExpertCodeProblem{} : expertCode_->problem();
        QMetaObject::invokeMethod(
            this, [this, ticket, matched, problem] { loginResult(ticket, matched, problem); },
            Qt::QueuedConnection);
    });
}

void TForm1::loginResult(int ticket, bool matched, const ExpertCodeProblem& problem) {
    // A later click has its own check under way, and a wrong code of that one must lock again.
    if (ticket != loginTicket_)
        return;
    ExpertMode = matched ? 1 : 0;
    setTabVisible(Control::TabSheet2, ExpertMode == 1);
    loginProblem_ = problem;
    showLoginProblem();
    if (problem.kind != ExpertCodeProblem::None)
        emit expertCodeUnavailable(
            QString::fromStdString(expertCodeProblemText(problem, kLanguageEnglish)));
    emit loginChecked();
}

void TForm1::showLoginProblem() {
    const std::string text = expertCodeProblemText(loginProblem_, LanguageIndex);
    setToolTip(Control::Button9, text);
    setToolTip(Control::Edit1, text);
}

QWidget* TForm1::control(Control c) const {
    return controls_.at(indexOf(c));
}

// The poll engine writes every field on each cycle, mostly with the text it shows already: that
// is neither set again nor measured again.
void TForm1::setText(Control c, std::string_view utf8) {
    QWidget* const w = control(c);
    const QString text = fromUtf8(utf8);
    if (isTabSheet(c)) {
        const int index = ui_->PageControl1->indexOf(w);
        if (ui_->PageControl1->tabText(index) != text)
            ui_->PageControl1->setTabText(index, text);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text() != text) {
            label->setText(text);
            label->adjustSize();
        }
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (button->text() != text)
            button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        if (group->title() != text)
            group->setTitle(text);
    } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
        if (line->text() != text)
            line->setText(text);
    } else if (auto* notice = qobject_cast<NoticeBox*>(w)) {
        if (notice->toPlainText() != text)
            notice->setCentredText(text);
    } else if (auto* log = qobject_cast<LogBox*>(w)) {
        log->setLogText(text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        if (plain->toPlainText() != text)
            plain->setPlainText(text);
    }
}

void TForm1::appendText(Control c, std::string_view utf8) {
    if (utf8.empty())
        return;
    QWidget* const w = control(c);
    if (auto* log = qobject_cast<LogBox*>(w)) {
        log->appendRaw(fromUtf8(utf8));
    } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
        line->setText(line->text() + fromUtf8(utf8));
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(label->text() + fromUtf8(utf8));
        label->adjustSize();
    }
}

void TForm1::scrollToLastLine(Control c) {
    if (auto* log = qobject_cast<LogBox*>(control(c)))
        log->scrollToLastLine();
}

void TForm1::setColour(Control c, Colour colour) {
    QWidget* const w = control(c);
    if (auto* shape = qobject_cast<ShapeWidget*>(w)) {
        shape->setBrushColor(toQColor(colour));
        return;
    }
    // Edit fields paint their background with Base, a drop-down list without free text its face
    // with Button.
    auto* const box = qobject_cast<QComboBox*>(w);
    if (w->palette().color(QPalette::Base) == toQColor(colour) &&
        (!box || box->palette().color(QPalette::Button) == toQColor(colour)))
        return;
    QPalette p = w->palette();
    p.setColor(QPalette::Base, toQColor(colour));
    if (box)
        p.setColor(QPalette::Button, toQColor(colour));
    w->setPalette(p);
    if (box) {
        // The open list is drawn as a menu, in the palette of a menu that the box gives its
        // popup on every change of its own; the list's own colours stay, and are the light
        // ones: the popup is a window of its own and takes no colour from the form.
        QPalette list = lightPalette();
        for (const auto role : {QPalette::Base, QPalette::Window})
            list.setColor(role, toQColor(colour));
        box->view()->setPalette(list);
    }
}

void TForm1::setEnabled(Control c, bool enabled) {
    control(c)->setEnabled(enabled);
}

void TForm1::setChecked(Control c, bool checked) {
    if (auto* button = qobject_cast<QAbstractButton*>(control(c)))
        button->setChecked(checked);
}

bool TForm1::isChecked(Control c) const {
    const auto* button = qobject_cast<const QAbstractButton*>(control(c));
    return button && button->isChecked();
}

void TForm1::setSelection(Control c, int index) {
    if (auto* box = qobject_cast<QComboBox*>(control(c))) {
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(index);
    }
}

void TForm1::setItems(Control c, const std::vector<std::string>& utf8Items) {
    if (auto* box = qobject_cast<QComboBox*>(control(c))) {
        const QSignalBlocker quiet(box);
        box->clear();
        for (const auto& item : utf8Items)
            box->addItem(fromUtf8(item));
    }
}

void TForm1::setTabVisible(Control c, bool visible) {
    if (!isTabSheet(c))
        return;
    QTabWidget* const pages = ui_->PageControl1;
    const int index = pages->indexOf(control(c));
    // The tab bar's own arrows and wheel pass over disabled tabs only, not hidden ones. On the
    // tab bar alone: the page's controls keep their own enabled state.
    pages->tabBar()->setTabEnabled(index, visible);
    pages->setTabVisible(index, visible);
}

void TForm1::setGeometry(Control c, Rect r) {
    control(c)->setGeometry(r.left, r.top, r.width, r.height);
}

void TForm1::setToolTip(Control c, std::string_view utf8) {
    const QString tip = toolTipRichText(fromUtf8(utf8));
    if (control(c)->toolTip() != tip)
        control(c)->setToolTip(tip);
}

} // namespace rozovuv
