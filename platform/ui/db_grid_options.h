/*
 * Keeps a set of grid options as single bits of one 32-bit word. The operators return a changed
 * copy and leave their operand alone, so sets can be built in constant expressions, such as
 * TDBGridOptions::Default() + dgRowSelect.
 */
#pragma once

// The options of the data grid, a set of flags.

#include <cstdint>
#include <initializer_list>

namespace tableclip {

// Each value is a bit position for Bit, so it must stay below 32: dgRowSelect is 8 and its bit is
// 256.
enum TDBGridOption {
  dgEditing,
  dgAlwaysShowEditor,
  dgTitles,
  dgIndicator,
  dgColumnResize,
  dgColLines,
  dgRowLines,
  dgTabs,
  dgRowSelect,
  dgConfirmDelete,
  dgCancelOnExit,
  dgTitleClick,
  dgTitleHotTrack,
};

class TDBGridOptions {
 public:
  constexpr TDBGridOptions() = default;
  constexpr TDBGridOptions(std::initializer_list<TDBGridOption> options) {
    for (TDBGridOption option : options) bits_ |= Bit(option);
  }

  // Every option but dgAlwaysShowEditor and dgRowSelect.
  static constexpr TDBGridOptions Default() {
    return {dgEditing, dgTitles,        dgIndicator,    dgColumnResize, dgColLines,     dgRowLines,
            dgTabs,    dgConfirmDelete, dgCancelOnExit, dgTitleClick,   dgTitleHotTrack};
  }

  constexpr bool Contains(TDBGridOption option) const { return (bits_ & Bit(option)) != 0; }
  constexpr TDBGridOptions operator+(TDBGridOption option) const {
    return FromBits(bits_ | Bit(option));
  }
  constexpr TDBGridOptions operator-(TDBGridOption option) const {
    // Taking out an option that is not in the set changes nothing.
    return FromBits(bits_ & ~Bit(option));
  }
  constexpr bool operator==(const TDBGridOptions&) const = default;

 private:
  static constexpr std::uint32_t Bit(TDBGridOption option) { return std::uint32_t{1} << option; }
  static constexpr TDBGridOptions FromBits(std::uint32_t bits) {
    TDBGridOptions options;
    options.bits_ = bits;
    return options;
  }

  // Starts empty: a default-constructed set contains no option, unlike Default().
  std::uint32_t bits_ = 0;
};

}  // namespace tableclip
