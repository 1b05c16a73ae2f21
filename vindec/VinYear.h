// Model-year cycles of the tenth VIN character and the century pivot.
#pragma once

namespace vindec {

// Looks c up in a cycle (1 or 2); writes the four-digit year and returns
// true when found.
bool CycleYear(int cycle, char c, char year4[4]);

// Four-digit year of a two-digit year: below "61" is 20xx, else 19xx.
void PivotYear(const char yy[2], char year4[4]);

}  // namespace vindec
