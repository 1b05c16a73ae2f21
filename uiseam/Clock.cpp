/*
 * Answers now() and today() from an installed clock source, else the system clock; FixedClock
 * installs one returning its stored time and empties the source on destruction.
 */
#include "Clock.h"

namespace lum {
namespace {
ClockSource& source()
{
    static ClockSource s;
    return s;
}
} // namespace

QDateTime now() { return source() ? source()() : QDateTime::currentDateTime(); }
QDate today() { return now().date(); }
void setClock(ClockSource s) { source() = std::move(s); }

FixedClock::FixedClock(const QDateTime& at) : m_at(at)
{
    setClock([this] { return m_at; });
}
FixedClock::~FixedClock() { setClock({}); }

} // namespace lum
