#pragma once

// The field kind of a result column, from the type its table declares.
//
// The declared type is matched case-insensitively by its leading words: "VARCHAR(30)"
// is a string, "UNSIGNED INT" a long word, "DECIMAL(10,2)" a BCD and "DECIMAL(20,2)" a
// formatted BCD (a BCD holds at most 18 digits, 4 of them decimals). A type that names
// none of the known kinds gives a wide memo, so the stored value shows as it is.

#include <string_view>

#include "record_text/field_kind.h"
#include "record_text/stored_value.h"

namespace tableclip {

// The kind of a table column declared as `declared_type`; an empty declared type gives
// a blob. `autoincrement` turns an integer column into an auto-increment one.
FieldKind KindFromDeclaredType(std::string_view declared_type, bool autoincrement);

// The kind of a computed column without a declared type, from the storage class of its
// first value: integer -> large integer, real -> float, blob -> blob, text or NULL (or
// no row at all) -> wide memo.
FieldKind KindFromStorage(StoredValue::Storage storage);

}  // namespace tableclip
