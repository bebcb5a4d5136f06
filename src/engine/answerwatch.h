#pragma once
#include <QElapsedTimer>

namespace rv {

// Whether a page still answers the scripts sent to it: it does not once a script has waited
// kSilentMs without the page answering anything since (its renderer is busy for good, or waits
// on a dialog).
class AnswerWatch
{
public:
    static constexpr int kSilentMs = 3000;

    // A script has gone to the page.
    void sent();
    // It has come back; answered: the page ran it (else it failed on the way, or the page went).
    void settled(bool answered);
    // The page answered something (a script that threw has still been answered).
    void heard();
    // A fresh page: nothing of the old one waits.
    void clear();
    bool answers() const;

private:
    int m_waiting = 0;
    QElapsedTimer m_sinceAnswer;
};

} // namespace rv
