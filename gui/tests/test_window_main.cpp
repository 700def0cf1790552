// The window's side of the command line: which argument is the file to
// open, and that `vedron FILE.gen` loads it as the menu's "Открыть..." does.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QPixmap>
#include <QRadioButton>
#include <QTimer>

#include "FakeWaveOut.h"
#include "../../session/tests/FolderTest.h"
#include "SpinEdit.h"
#include "WindowMain.h"
#include "WindowControls.h"

namespace {

// Each case is what remains of the command line after Qt took its own options, with the file or
// error expected; "--" ends the options, so the argument after it is a file even with a leading
// dash, and two files are an error whether or not "--" stands between them.
TEST(ParseWindowArguments, TakesOneFileAndLeavesOptionsToQt) {
    struct Case {
        QStringList arguments;
        QString file;
        bool error;
    } cases[] = {
        {{}, "", false},
        {{"a.gen"}, "a.gen", false},
        {{"dir/with space.gen"}, "dir/with space.gen", false},
        {{"-nograb", "a.gen"}, "a.gen", false},  // an option Qt left in place
        {{"a.gen", "-nograb"}, "a.gen", false},
        {{"--", "-a.gen"}, "-a.gen", false},
        {{"--", "--"}, "--", false},
        {{"a.gen", "b.gen"}, "", true},
        {{"a.gen", "--", "b.gen"}, "", true},
    };
    for (const Case& c : cases) {
        const TWindowArguments parsed = ParseWindowArguments(c.arguments);
        const std::string where = c.arguments.join(' ').toStdString();
        // Only a successful parse has a file to compare; for a failed one, just the presence of a
        // message is checked.
        EXPECT_EQ(parsed.Error.isEmpty(), !c.error) << where;
        if (!c.error) {
            EXPECT_EQ(parsed.File, c.file) << where;
        }
    }
    // The message names the program and quotes both files.
    EXPECT_EQ(ParseWindowArguments({"a.gen", "b.gen"}).Error, "vedron: one file at a time ('a.gen', 'b.gen')");
}

// Error boxes recorded instead of shown; the file dialog answered by the test.
template <class Base>
class TRecordingForm : public Base {
public:
    using Base::Base;
    std::vector<QString> Errors;
    // The name that TMenuForm's open dialog returns.
    QString DialogAnswer;

protected:
    void ShowError(const QString& text) override { Errors.push_back(text); }
};

// TMainForm with its open dialog answered from DialogAnswer, so "mOpen" loads the test's file
// without a file picker.
class TMenuForm : public TRecordingForm<TMainForm> {
public:
    using TRecordingForm::TRecordingForm;

protected:
    QString AskOpenFileName() override { return DialogAnswer; }
};

class WindowMainTest : public FolderTest {
protected:
    // Before each test, the fake audio output gets one device named Speakers.
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        Device.Devices = {{"Speakers"}};
    }
    template <class Form>
    void Show(Form& form) {
        form.show();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        ASSERT_TRUE(form.Activated());
    }

    TFakeWaveOut Device;
    // XDG_CONFIG_HOME names the temporary folder while these tests run, so any configuration the
    // windows keep goes there.
    TEnvVar FXdg{"XDG_CONFIG_HOME", FDir.path().toStdString()};
};

TEST_F(WindowMainTest, CommandLineFileLoadsAsTheMenuDoes) {
    const std::string path = Make(
        "line2.gen",
        "; made by hand\n[phase-shift keying]\nSet02=30 10 20\nIs01=0\nIs02=1\nCarrier=1000\nAmp=20000\n"
        "Kas=9\nisBPF=1\nPhase=1\n");
    // The settings after loading through the menu; the menu form is scoped so that it is destroyed
    // before TWindowMain opens the same file.
    TSettings fromMenu;
    {
        TMenuForm menu(Device);
        Show(menu);
        menu.DialogAnswer = QString::fromStdString(path);
        Control<QAction>(menu, "mOpen")->trigger();
        fromMenu = menu.ControlsToSettings();
        ASSERT_TRUE(menu.Errors.empty());
    }
    TRecordingForm<TWindowMain> window(Device);
    Show(window);
    window.OpenFile(QString::fromStdString(path));
    EXPECT_TRUE(window.Errors.empty());
    EXPECT_EQ(window.ControlsToSettings(), fromMenu);
    EXPECT_EQ(Control<TSpinEdit>(window, "seCarrierFreq")->Value(), 1000);
    EXPECT_TRUE(Selector(window, 1)->isChecked());
    EXPECT_EQ(Line(window, 1)->text(), "30 10 20");
    // The active line was compiled: one character per sample.
    EXPECT_EQ(window.Sound().Generator().State().FPattern,
              std::string(30, '0') + std::string(10, '1') + std::string(20, '0'));
}

TEST_F(WindowMainTest, PatternErrorGoesToTheErrorBoxAndTheRestLoads) {
    // Set01 holds a word that is not a number: loading reports one error with the conversion
    // message, yet Carrier=1200 is still applied.
    const std::string path = Make("bad.gen", "[phase-shift keying]\nSet01=40 x\nIs01=1\nCarrier=1200\n");
    TRecordingForm<TWindowMain> window(Device);
    Show(window);
    window.OpenFile(QString::fromStdString(path));
    ASSERT_EQ(window.Errors.size(), 1u);
    EXPECT_EQ(window.Errors[0], "'x' is not a valid integer value.");
    EXPECT_EQ(Control<TSpinEdit>(window, "seCarrierFreq")->Value(), 1200);
}

TEST_F(WindowMainTest, CommandLineFileThatIsNotAParameterFileIsRefused) {
    const std::string path = Make("notes.txt", "hi\n");
    TRecordingForm<TWindowMain> window(Device);
    Show(window);
    // Taken before loading, so the test can show that the refused file changed nothing.
    const TSettings before = window.ControlsToSettings();
    window.OpenFile(QString::fromStdString(path));
    ASSERT_EQ(window.Errors.size(), 1u);
    EXPECT_EQ(window.Errors[0].toStdString(),
              "Файл " + path + " не загружен: в нём нет раздела [phase-shift keying]. Настройки не изменены.");
    EXPECT_EQ(window.ControlsToSettings(), before);
}

TEST(DisplayAvailable, NeedsADisplayOrAPlatformChosen) {
    // Each case sets or clears QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY (nullptr clears a
    // variable, "" sets it empty) and adds arguments; empty values count as unset, and "-platform"
    // with no name after it chooses nothing.
    struct Case {
        const char *platform, *display, *wayland;
        std::vector<const char*> arguments;
        bool available;
    } cases[] = {
        {nullptr, nullptr, nullptr, {}, false},
        {"", "", "", {}, false},
        {nullptr, ":0", nullptr, {}, true},
        {nullptr, nullptr, "wayland-0", {}, true},
        {"offscreen", nullptr, nullptr, {}, true},
        {nullptr, nullptr, nullptr, {"-platform", "offscreen"}, true},
        {nullptr, nullptr, nullptr, {"-platform"}, false},  // no platform named
    };
    for (const Case& c : cases) {
        const auto value = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
        TEnvVar platform("QT_QPA_PLATFORM", value(c.platform)), display("DISPLAY", value(c.display)),
            wayland("WAYLAND_DISPLAY", value(c.wayland));
        // argv in the form main receives it: the program name first and a null pointer after the
        // last argument, which the count passed does not include.
        std::vector<char*> argv = {const_cast<char*>("vedron")};
        for (const char* a : c.arguments) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        EXPECT_EQ(DisplayAvailable(static_cast<int>(argv.size()) - 1, argv.data()), c.available)
            << (c.platform ? c.platform : "-") << " " << (c.display ? c.display : "-") << " "
            << (c.wayland ? c.wayland : "-");
    }
}

// Qt's standard buttons speak the window's language whatever the system's
// (Debian's qt6-translations-l10n, which scripts/deps.sh installs).
TEST(QtTexts, StandardButtonsAreRussian) {
    // InstallQtTexts must succeed, after which Qt's own buttons read in Russian; the shortcut
    // ampersand is removed before comparing.
    ASSERT_TRUE(InstallQtTexts(*QCoreApplication::instance()));
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove('&'), QString::fromUtf8("Да"));
    EXPECT_EQ(box.button(QMessageBox::No)->text().remove('&'), QString::fromUtf8("Нет"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove('&'), QString::fromUtf8("Отмена"));
}

// The icon that the window shows where no icon theme provides one.
TEST(WindowIcon, BuiltInIconIsThere) {
    // Loaded from the Qt resource path, so it must be built into the program; a null pixmap means
    // it is not there, and its size must be 64 by 64.
    const QPixmap icon(QStringLiteral(":/icons/vedron.png"));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(64, 64));
}

}  // namespace
