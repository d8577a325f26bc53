// A report's records read into the current model, whatever format of the
// report wrote them. The run record names its report's format ("format");
// a report without one is of format 1. Each earlier format is brought to
// the next by one step here, as its records are read, so that the records'
// reader (Records.cpp) and everything after it know the current format
// only: a member an earlier format did not keep becomes what the current
// one says of a value not known (null), or the value it stood for.
#pragma once

#include "Records.h"

#include <cstdint>

namespace runner::records {

class ReportRecords {
public:
    /// Reads the report's next record. Throws RecordError as FromJson
    /// does, and for a run record of a format later than kReportFormat,
    /// which a later stream-test wrote and this one cannot read.
    Record Read(const Json& json);

    /// The report's format, as its run record names it; 1 until it is read.
    std::uint64_t Format() const { return format_; }

private:
    std::uint64_t format_ = 1;
};

/// A record of a report of this format, brought to the current format and
/// read. Throws as ReportRecords::Read.
Record FromJsonOfFormat(const Json& json, std::uint64_t format);

}  // namespace runner::records
