#include "frmmenu.h"

#include "menu/framegroupbox.h"
#include "menu/messagesafterinput.h"
#include "menu/positionbar.h"
#include "options/optionsfile.h"
#include "options/optionslocation.h"
#include "options/optionsmessages.h"
#include "pictures/picturesource.h"
#include "time/clock.h"
#include "time/clocksetting.h"
#include "time/clocksettingconversation.h"
#include "time/timetext.h"
#include "widgets/primarylogicaldpi.h"
#include "widgets/windowaccessible.h"
#include "widgets/windowbackcolor.h"
#include "windowhints/x11windowstate.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace {

const QColor textBoxColor(0xE0, 0xE0, 0xE0);
const QColor buttonColor(0xC0, 0xC0, 0xC0);
constexpr int designTop = 7900;
constexpr int designLeft = 11500;
constexpr int step = 10;

// Labels show what the options file holds as it stands: markup in it is text, not formatting, and never
// makes a label load a file it names.
QLabel *label(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton *button(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, buttonColor);
    button->setPalette(palette);
    // Return presses the button that has the focus, as Space does.
    button->setAutoDefault(true);
    return button;
}

QLineEdit *textBox(const QString &text, Qt::Alignment alignment, QWidget *parent)
{
    auto *box = new QLineEdit(text, parent);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, textBoxColor);
    palette.setColor(QPalette::Text, Qt::black);
    box->setPalette(palette);
    box->setAlignment(alignment | Qt::AlignVCenter);
    return box;
}

PositionBar *scrollBar(Qt::Orientation orientation, int value, QWidget *parent)
{
    auto *bar = new PositionBar(orientation, parent);
    bar->setRange(0, 32767);
    bar->setSingleStep(step);
    bar->setPageStep(step);
    // The clock moves once when a dragged thumb is released, not while it is dragged.
    bar->setTracking(false);
    bar->setValue(value);
    return bar;
}

} // namespace

frmMenu::frmMenu(const MenuCapabilities &uses, const QString &optionsFolder, const QSize &pictureSize,
                 MessagesAfterInput &messages)
    : m_uses(uses),
      m_optionsFolder(optionsFolder),
      m_pictureSize(pictureSize),
      m_messages(messages),
      m_layout(*this, QSize(6015, 3735), primaryLogicalDpi()),
      Label1(label(u"Change Background Image: (enter path of image.)"_s, this)),
      txtPath(textBox(QString(), Qt::AlignLeft, this)),
      cmdSetImg(button(u"Set"_s, this)),
      cmdExit(button(u"Close Options"_s, this)),
      cmdCloseAll(button(u"Close Clock"_s, this)),
      framePosition(new FrameGroupBox(u"Clock Positioning"_s, this)),
      HScroll1(scrollBar(Qt::Horizontal, designLeft, framePosition)),
      VScroll1(scrollBar(Qt::Vertical, designTop, framePosition)),
      Label2(label(u"From Top:"_s, framePosition)),
      Label3(label(u"From Left:"_s, framePosition)),
      lblTopVal(label(QString::number(designTop), framePosition)),
      lblLeftVal(label(QString::number(designLeft), framePosition)),
      txtTime(textBox(u"00:00"_s, Qt::AlignHCenter, this)),
      cmdSetTime(button(u"Set Time"_s, this)),
      cmdSetDate(button(u"Set Date"_s, this)),
      txtDate(textBox(u"01/01/2008"_s, Qt::AlignHCenter, this)),
      // The messages outlive this window, and show the answers that come after it has closed on the clock.
      m_clockSetting(new ClockSettingConversation(
          uses.clock, uses.clockSetter, m_locale, messages,
          [&messages](const QString &news) { messages.tell(nullptr, news); }, this))
{
    setObjectName(u"frmMenu"_s);
    markAccessibleAsWindow(*this);
    setWindowTitle(u"Quorvane Options"_s);
    // Which file the settings go to depends on where the program is (options/optionslocation.h).
    const QString keptIn = u"The settings are kept in %1."_s.arg(OptionsFilePath(m_optionsFolder));
    setToolTip(keptIn);
    setAccessibleDescription(keptIn);
    // A title bar without a control menu or buttons; the window's own buttons close it.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setAttribute(Qt::WA_QuitOnClose);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, windowBackColor());
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);

    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    place(Label1, u"Label1"_s, Label1->text(), {120, 120, 2055, 435});
    place(txtPath, u"txtPath"_s, u"Background image path"_s, {2280, 195, 2655, 285});
    // Qt's default of 32,767 would cut a longer stored path.
    txtPath->setMaxLength(int(LongestPicturePath));
    place(cmdSetImg, u"cmdSetImg"_s, u"Set background image"_s, {5040, 195, 855, 285});
    place(cmdExit, u"cmdExit"_s, cmdExit->text(), {120, 3360, 2775, 315});
    place(cmdCloseAll, u"cmdCloseAll"_s, cmdCloseAll->text(), {3000, 3360, 2895, 315});
    place(framePosition, u"framePosition"_s, framePosition->title(), {120, 600, 2775, 2655});
    place(HScroll1, u"HScroll1"_s, u"Clock position from left"_s, {360, 2280, 2295, 255});
    place(VScroll1, u"VScroll1"_s, u"Clock position from top"_s, {120, 360, 255, 1935});
    place(Label2, u"Label2"_s, Label2->text(), {480, 360, 855, 255});
    place(Label3, u"Label3"_s, Label3->text(), {480, 600, 855, 255});
    place(lblTopVal, u"lblTopVal"_s, QString(), {1320, 360, 735, 255});
    place(lblLeftVal, u"lblLeftVal"_s, QString(), {1320, 600, 735, 255});
    showStoredTop(lblTopVal->text());
    showStoredLeft(lblLeftVal->text());
    place(txtTime, u"txtTime"_s, u"Time to set"_s, {3000, 720, 1455, 285});
    place(cmdSetTime, u"cmdSetTime"_s, cmdSetTime->text(), {4560, 720, 1335, 285});
    place(cmdSetDate, u"cmdSetDate"_s, cmdSetDate->text(), {4560, 1080, 1335, 285});
    place(txtDate, u"txtDate"_s, u"Date to set"_s, {3000, 1080, 1455, 285});
    // A screen reader tells what the boxes read before the user types, not only after a failure.
    txtTime->setAccessibleDescription(
        u"Type a time such as %1."_s.arg(timeTextExamples(m_locale).join(u" or "_s)));
    txtDate->setAccessibleDescription(
        u"Type a date such as %1."_s.arg(dateText(m_locale, QDate(2026, 12, 24))));

    // The layout was drawn for a smaller default font than most desktops have.
    m_layoutScale = m_layout.apply(2.0);

    const QList<QWidget *> tabOrder{txtPath,  cmdSetImg, cmdExit,    cmdCloseAll, HScroll1,
                                    VScroll1, txtTime,   cmdSetTime, cmdSetDate,  txtDate};
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(cmdExit, &QPushButton::clicked, this, &frmMenu::cmdExit_Click);
    connect(cmdCloseAll, &QPushButton::clicked, this, &frmMenu::cmdCloseAll_Click);
    connect(HScroll1, &QScrollBar::valueChanged, this, &frmMenu::HScroll1_Change);
    connect(VScroll1, &QScrollBar::valueChanged, this, &frmMenu::VScroll1_Change);
    connect(cmdSetImg, &QPushButton::clicked, this, &frmMenu::cmdSetImg_Click);
    connect(cmdSetTime, &QPushButton::clicked, this, &frmMenu::cmdSetTime_Click);
    connect(cmdSetDate, &QPushButton::clicked, this, &frmMenu::cmdSetDate_Click);
    // Return in a box presses the button beside it.
    connect(txtPath, &QLineEdit::returnPressed, cmdSetImg, &QPushButton::click);
    connect(txtTime, &QLineEdit::returnPressed, cmdSetTime, &QPushButton::click);
    connect(txtDate, &QLineEdit::returnPressed, cmdSetDate, &QPushButton::click);
    connect(m_clockSetting, &ClockSettingConversation::waitStarted, this, &frmMenu::showWaitStarted);
    connect(m_clockSetting, &ClockSettingConversation::waitEnded, this, &frmMenu::showWaitEnded);
    connect(m_clockSetting, &ClockSettingConversation::syncQuestion, this, &frmMenu::askToTurnOffTimeSync);
    connect(m_clockSetting, &ClockSettingConversation::told, this,
            [this](const QString &news) { m_messages.tell(this, news); });

    QRect placement(QPoint(0, 0), size());
    placement.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    move(placement.topLeft());
    txtPath->setFocus();

    Load();
}

frmMenu::~frmMenu() = default;

void frmMenu::place(QWidget *control, const QString &name, const QString &accessibleName, const QRect &twips)
{
    control->setObjectName(name);
    control->setAccessibleName(accessibleName);
    m_layout.add(control, twips);
}

// A screen reader names a label by what it is for, so the value goes into its name as well.
void frmMenu::showStoredTop(const QString &text)
{
    lblTopVal->setText(text);
    lblTopVal->setAccessibleName(u"Stored position from top: %1"_s.arg(text));
}

void frmMenu::showStoredLeft(const QString &text)
{
    lblLeftVal->setText(text);
    lblLeftVal->setAccessibleName(u"Stored position from left: %1"_s.arg(text));
}

void frmMenu::Load()
{
    txtDate->setText(dateText(m_locale, m_uses.clock.currentDate()));
    ShowStoredOptions();
}

void frmMenu::ShowStoredOptions()
{
    OptionsRecord record;
    QString error;
    if (!ReadOptionsFile(m_optionsFolder, record, &error)) {
        m_loadProblem = optionsWindowReadFailure(OptionsFilePath(m_optionsFolder), error);
        return;
    }
    if (record.top)
        showStoredTop(*record.top);
    if (record.left)
        showStoredLeft(*record.left);
    if (!record.picturePath)
        return;
    // The box would cut it, and the next save would store what is left.
    if (record.picturePath->size() > txtPath->maxLength()) {
        m_loadProblem = optionsWindowPathTooLong(OptionsFilePath(m_optionsFolder), record.picturePath->size(),
                                                 txtPath->maxLength());
        return;
    }
    txtPath->setText(*record.picturePath);
}

QString frmMenu::SaveOptions()
{
    const OptionsRecord record{lblTopVal->text(), lblLeftVal->text(), txtPath->text()};
    QString error;
    if (WriteOptionsFile(m_optionsFolder, record, &error))
        return QString();
    return optionsWindowSaveFailure(OptionsFilePath(m_optionsFolder), error);
}

void frmMenu::saveAfterStep(PositionBar *bar)
{
    const QString problem = SaveOptions();
    if (problem.isEmpty())
        return;
    // A box opened inside the bar's input would take its release and leave it repeating, one more step
    // and one more box at each repeat. The step that failed is the last of its input.
    bar->endInput();
    m_messages.tell(this, problem);
}

void frmMenu::cmdExit_Click()
{
    close();
}

void frmMenu::cmdCloseAll_Click()
{
    Q_EMIT closeClockRequested();
    close();
}

void frmMenu::HScroll1_Change()
{
    Q_EMIT leftChosen(HScroll1->value());
    showStoredLeft(QString::number(HScroll1->value()));
    saveAfterStep(HScroll1);
}

void frmMenu::VScroll1_Change()
{
    Q_EMIT topChosen(VScroll1->value());
    showStoredTop(QString::number(VScroll1->value()));
    saveAfterStep(VScroll1);
}

void frmMenu::cmdSetImg_Click()
{
    // The clock runs on while the picture decodes; a second press replaces the first.
    m_uses.pictures.requestPicture(PictureFile(m_optionsFolder, txtPath->text()), m_pictureSize, this,
                                   [this](bool loaded, const QImage &picture, const QString &reason) {
                                       if (!loaded) {
                                           m_messages.tell(this, u"Invalid file type or file path."_s,
                                                           reason);
                                           return;
                                       }
                                       Q_EMIT pictureChosen(picture);
                                       if (const QString problem = SaveOptions(); !problem.isEmpty())
                                           m_messages.tell(this, problem);
                                   });
}

void frmMenu::cmdSetTime_Click()
{
    const QDateTime now = m_uses.clock.currentDateTime();
    setClock(cmdSetTime, now, settingForTime(m_locale, now, txtTime->text()));
}

void frmMenu::cmdSetDate_Click()
{
    const QDateTime now = m_uses.clock.currentDateTime();
    setClock(cmdSetDate, now, settingForDate(m_locale, now, txtDate->text()));
}

void frmMenu::setClock(QPushButton *pressed, const QDateTime &now, const ClockSetting &setting)
{
    m_pressed = pressed;
    m_clockSetting->request(now, setting);
}

void frmMenu::showWaitStarted()
{
    m_focusWhileWaiting.pressed(m_pressed, focusWidget());
    cmdSetTime->setEnabled(false);
    cmdSetDate->setEnabled(false);
    setCursor(Qt::BusyCursor);
    // A disabled button gives its focus to the next control.
    m_focusWhileWaiting.disabled(focusWidget());
}

void frmMenu::showWaitEnded()
{
    cmdSetTime->setEnabled(true);
    cmdSetDate->setEnabled(true);
    unsetCursor();
    m_focusWhileWaiting.ended(focusWidget());
}

void frmMenu::askToTurnOffTimeSync(const QString &question)
{
    // The window may have been closed by the window manager while the box was open, and the conversation
    // with it.
    m_messages.ask(this, question, [conversation = QPointer(m_clockSetting)](bool yes) {
        if (conversation)
            conversation->answerSyncQuestion(yes);
    });
}

void frmMenu::keyPressEvent(QKeyEvent *event)
{
    // Escape is the keyboard's "Close Options". A repeat is of a key that went down elsewhere, as in a
    // message box that has closed since.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !event->isAutoRepeat()) {
        cmdExit_Click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void frmMenu::showEvent(QShowEvent *event)
{
    setTitleBarOnly(windowHandle());
    QWidget::showEvent(event);
    if (const QString problem = std::exchange(m_loadProblem, QString()); !problem.isEmpty())
        m_messages.tell(this, problem);
}
