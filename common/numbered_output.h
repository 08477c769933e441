// SPDX-License-Identifier: GPL-3.0-or-later
// Numbered outputs: base.000 to base.999, the lowest free number. The number
// is chosen when the output starts (a name that exists is passed over, one
// that cannot be made fails there, as its create would) and taken, with a
// create-new link, only when the output is complete and its data on the disk.
// A number another run took meanwhile gives the next free one, which goes
// into the output's line while the report still holds it; a failed output
// gives its number back for the next one of the run. Several runs in one
// folder never share a number.
#pragma once

#include "whole_output.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace zx {

// The name base.NNN.
std::string numberedName(const std::string& base, std::uint16_t number);

// The numbers of each base name that are taken (found so, or this run's),
// remembered across a run so that finding the lowest free one costs at most
// one scan of the folder per base name (none for a base name that takes a
// few numbers, all free).
class NumberedNames {
  public:
    // The lowest number of `base` not known to be taken, and true; false
    // when all of base.000 to base.999 are taken (`number`: 999) or the folder
    // could not be scanned (0).
    bool next(const std::string& base, std::uint16_t& number);
    // The number is this run's output's.
    void take(const std::string& base, std::uint16_t number);
    // The number was found taken by another: the folder is scanned next time.
    void takenByAnother(const std::string& base, std::uint16_t number);
    // This run's output that had the number failed: it is free again.
    void giveBack(const std::string& base, std::uint16_t number);

  private:
    struct Base {
        // Until `taken` is made, the numbers below `next` are taken (by this
        // run, which found each free) and the others are taken to be free (a
        // create-new tests each); after it, `taken` holds them.
        std::uint16_t next = 0;
        bool scanNext = false; // a number proved taken by another: scan now
        std::unique_ptr<std::bitset<1000>> taken;
        std::uint16_t firstFree = 0; // with `taken`: no number below it is free
    };
    Base& find(const std::string& base);
    std::unordered_map<std::string, Base> bases_;
};

// Starts an output under the lowest free name base.NNN, which `output.name()`
// then holds. False when every number is taken (name: base.999), when the
// folder could not be scanned (base.000), or when the name or the file could
// not be made for another reason than an existing name (the number tried):
// the search then stops at once.
bool startNumberedOutput(WholeOutput& output, NumberedNames& numbers, const std::string& base);

} // namespace zx
