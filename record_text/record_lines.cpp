#include "record_text/record_lines.h"

namespace tableclip {

RecordLineWriter::RecordLineWriter(LineFormat format) {
  line_.SetDelimiter(format == LineFormat::kTabs ? '\t' : ',');
}

}  // namespace tableclip
