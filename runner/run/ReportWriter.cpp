#include "ReportWriter.h"

namespace runner {

ReportWriter::ReportWriter(std::string path, std::FILE* file, UniqueFile owned)
    : path_(std::move(path)), file_(file), owned_(std::move(owned))
{
}

std::optional<ReportWriter> ReportWriter::Open(const std::string& path, std::string& error)
{
    if (path == "-")
        return ReportWriter(path, stdout, nullptr);
    UniqueFile file = OpenFile(path, "wb", error);
    if (!file)
        return std::nullopt;
    std::FILE* raw = file.get();
    return ReportWriter(path, raw, std::move(file));
}

void ReportWriter::Write(const std::string& line)
{
    if (error_)
        return;
    ClearErrors();
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0)
        error_ = LastErrorText();
}

}  // namespace runner
