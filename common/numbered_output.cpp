// SPDX-License-Identifier: GPL-3.0-or-later
#include "numbered_output.h"

#include "output_start.h"

#include <cerrno>

namespace zx {

using A = WholeOutputAccess;

namespace {

// Bounds the memory of the remembered numbers: about 80 bytes per base name
// that took a few numbers at most, 200 for one that was scanned; a base
// forgotten is looked at again when it comes back.
constexpr std::size_t kRememberedBases = 4096;
constexpr std::uint16_t kGuessesBeforeScan = 8;
constexpr std::uint16_t kNumbers = 1000;

// Whether the number's name is free: looked at now, so that a name that
// exists is passed over and one that cannot be made fails here, as its
// create would.
Outcome lookAt(const std::string& name) {
    OutputNameState state;
    if (!inspectOutputName(name, state))
        return Outcome::Failed;
    return state.kind == EntryKind::Missing ? Outcome::Done : Outcome::NameTaken;
}

} // namespace

std::string numberedName(const std::string& base, std::uint16_t number) {
    std::string name;
    name.reserve(base.size() + 4);
    name = base;
    name += '.';
    name += static_cast<char>('0' + number / 100 % 10);
    name += static_cast<char>('0' + number / 10 % 10);
    name += static_cast<char>('0' + number % 10);
    return name;
}

NumberedNames::Base& NumberedNames::find(const std::string& base) {
    auto found = bases_.find(base);
    if (found != bases_.end())
        return found->second;
    if (bases_.size() >= kRememberedBases)
        bases_.clear();
    return bases_.emplace(base, Base{}).first->second;
}

// The first numbers of a base name are taken to be free, and tested only by
// the look and the create-new that take them, which costs a split into new
// names nothing beyond those and keeps only a counter per base name; the
// folder is scanned once a number proves taken or a base name has taken a
// few numbers (a long run of blocks of one name then costs one scan, not a
// look per block).
bool NumberedNames::next(const std::string& base, std::uint16_t& number) {
    Base& known = find(base);
    if (!known.taken) {
        if (known.next == kNumbers) {
            number = kNumbers - 1;
            return false;
        }
        if (known.next < kGuessesBeforeScan && !known.scanNext) {
            number = known.next;
            return true;
        }
        auto found = std::make_unique<std::bitset<kNumbers>>();
        if (!scanNumberedNames(base, *found)) {
            number = 0;
            return false;
        }
        for (std::size_t n = 0; n < known.next; ++n)
            found->set(n);
        known.taken = std::move(found);
        known.firstFree = 0;
    }
    // From now on a number found taken is marked, and the next one tried:
    // the search goes on from where the last one ended, so that a base
    // name's thousand numbers cost one pass.
    known.scanNext = false;
    std::uint16_t n = known.firstFree;
    while (n < kNumbers && known.taken->test(n))
        ++n;
    known.firstFree = n;
    number = n < kNumbers ? n : kNumbers - 1;
    return n < kNumbers;
}

void NumberedNames::take(const std::string& base, std::uint16_t number) {
    Base& known = find(base);
    if (known.taken)
        known.taken->set(number);
    else if (number >= known.next)
        known.next = static_cast<std::uint16_t>(number + 1);
}

void NumberedNames::takenByAnother(const std::string& base, std::uint16_t number) {
    take(base, number);
    find(base).scanNext = true;
}

void NumberedNames::giveBack(const std::string& base, std::uint16_t number) {
    Base& known = find(base);
    if (!known.taken && number + 1 == known.next) {
        known.next = number;
        return;
    }
    if (!known.taken) {
        // A hole below the counter: the numbers are kept one by one from now.
        known.taken = std::make_unique<std::bitset<kNumbers>>();
        for (std::size_t n = 0; n < known.next; ++n)
            known.taken->set(n);
        known.firstFree = 0;
    }
    known.taken->reset(number);
    if (number < known.firstFree)
        known.firstFree = number;
}

bool startNumberedOutput(WholeOutput& output, NumberedNames& numbers, const std::string& base) {
    beginOutput(output, OutputKind::Numbered, base);
    std::uint16_t number;
    auto fail = [&](std::uint16_t tried) {
        const int saved = errno;
        dropOutput(output);
        A::of(output).name = numberedName(base, tried);
        errno = saved;
        return false;
    };
    if (!numbers.next(base, number))
        return fail(number); // every number taken: nothing is made
    if (!makeOutputFile(output, false))
        return fail(number);
    for (;;) {
        const Outcome looked = lookAt(numberedName(base, number));
        if (looked == Outcome::Done)
            break;
        if (looked == Outcome::Failed)
            return fail(number); // not an existing name: the number tried is the one that failed
        numbers.takenByAnother(base, number);
        if (!numbers.next(base, number))
            return fail(number);
    }
    numbers.take(base, number);
    A::of(output).numbers = &numbers;
    A::of(output).base = base;
    A::of(output).number = number;
    A::of(output).name = numberedName(base, number);
    A::of(output).place.leaf = numberedName(A::of(output).place.leaf, number);
    return true;
}

} // namespace zx
