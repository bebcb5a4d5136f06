#include "engine/answerwatch.h"

namespace rv {

void AnswerWatch::sent()
{
    // Counted from the first one sent: a page that answers none of them answers nothing either.
    if (m_waiting++ == 0)
        m_sinceAnswer.start();
}

void AnswerWatch::settled(bool answered)
{
    if (m_waiting > 0)
        --m_waiting;
    if (answered)
        heard();
}

void AnswerWatch::heard()
{
    m_sinceAnswer.start();
}

void AnswerWatch::clear()
{
    m_waiting = 0;
}

bool AnswerWatch::answers() const
{
    return m_waiting <= 0 || m_sinceAnswer.elapsed() < kSilentMs;
}

} // namespace rv
