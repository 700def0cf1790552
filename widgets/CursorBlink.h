#pragma once
// The text cursor stops blinking after a while without input, as on the GNOME
// desktop (its cursor-blink-timeout, 10 s), and blinks again at the next key
// press, click in the field or change of focus. A blinking cursor repaints
// its field twice a second, which wakes the GUI thread and the display
// server for as long as a generator is left playing; a steady one costs
// nothing.
#include <QObject>
#include <QTimer>
#include <chrono>

class TCursorBlinkTimeout : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds DefaultIdle{10000};

    // Watches the events of the whole application (one must exist). The blink
    // period in force now (the desktop's) is the one put back at each input;
    // with a period of 0 (a desktop that does not blink) it does nothing.
    explicit TCursorBlinkTimeout(std::chrono::milliseconds idle = DefaultIdle, QObject* parent = nullptr);
    // Puts the blink period back if it is stopped.
    ~TCursorBlinkTimeout() override;

    bool Stopped() const { return FStopped; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Input();
    void Stop();

    QTimer FIdle;
    int FPeriod;  // the whole blink period, ms (Qt's cursorFlashTime)
    bool FStopped = false;
};
