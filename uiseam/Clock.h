#pragma once
// The clock of the suite: "now" and "today" come from here, so that tests can
// run on fixed dates.
#include <QDateTime>
#include <functional>

namespace lum {

QDateTime now();
QDate today();

using ClockSource = std::function<QDateTime()>;
// Installs a clock source; an empty one restores the system clock.
void setClock(ClockSource source);

// A fixed clock for tests, restored when it goes out of scope.
class FixedClock {
public:
    explicit FixedClock(const QDateTime& at);
    ~FixedClock();
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;
    void set(const QDateTime& at) { m_at = at; }

private:
    QDateTime m_at;
};

} // namespace lum
