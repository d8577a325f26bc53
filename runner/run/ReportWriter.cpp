/*
 * Writes records piece by piece, flushing after each one; the first error is kept and ends all
 * further writing.
 */
#include "ReportWriter.h"

namespace runner {

ReportWriter::ReportWriter(std::string path, std::FILE* file, UniqueFile owned)
    : path_(std::move(path)), file_(file), owned_(std::move(owned))
{
}

std::optional<ReportWriter> ReportWriter::Open(const std::string& path, std::string& error)
{
    // Nothing is owned here, so standard output is not closed with the writer.
    if (path == "-")
        return ReportWriter(path, stdout, nullptr);
    UniqueFile file = OpenFile(path, "wb", error);
    if (!file)
        return std::nullopt;
    // Taken before the move, which empties file.
    std::FILE* raw = file.get();
    return ReportWriter(path, raw, std::move(file));
}

void ReportWriter::WritePieces(const std::function<void(const records::LinePieces&)>& write)
{
    if (error_)
        return;
    ClearErrors();
    bool written = true;
    write([&](std::string_view piece) {
        // After a failed piece the record's remaining pieces are skipped.
        written = written && std::fwrite(piece.data(), 1, piece.size(), file_) == piece.size();
    });
    if (!written || std::fflush(file_) != 0)
        error_ = LastErrorText();
}

}  // namespace runner
