#include "ReportReader.h"

#include "Files.h"
#include "Wording.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <variant>

namespace runner {

namespace {

using records::Json;
using records::RecordError;

// A report's lines, each at most kLongestLine long, read in pieces so that
// no line can take more memory than that.
class LineReader {
public:
    explicit LineReader(const std::function<std::size_t(char*, std::size_t)>& source) : source_(source) {}

    /// The next line, without its end; false after the last. ended says
    /// whether it had a line end.
    bool Next(std::string& line, bool& ended)
    {
        for (;;) {
            const std::size_t at = buffer_.find('\n', searched_);
            if (std::min(at, buffer_.size()) > kLongestLine)
                throw ReportError(number_ + 1, "the line is longer than 1 MiB; no record a run writes comes near");
            if (at != std::string::npos) {
                ++number_;
                line.assign(buffer_, 0, at);
                buffer_.erase(0, at + 1);
                searched_ = 0;
                ended = true;
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return true;
            }
            searched_ = buffer_.size();
            if (done_) {
                if (buffer_.empty())
                    return false;
                ++number_;
                line.swap(buffer_);
                buffer_.clear();
                searched_ = 0;
                ended = false;
                return true;
            }
            char chunk[65536];
            const std::size_t n = source_(chunk, sizeof chunk);
            if (n == 0)
                done_ = true;
            buffer_.append(chunk, n);
        }
    }

    std::size_t Number() const { return number_; }

private:
    const std::function<std::size_t(char*, std::size_t)>& source_;
    std::string buffer_;
    std::size_t searched_ = 0;
    std::size_t number_ = 0;
    bool done_ = false;
};

// No record nests deeper than four: a line that does is refused while it is
// read, before it can take memory in proportion to its depth.
bool NotTooDeep(int depth, Json::parse_event_t, Json&)
{
    if (depth > 8)
        throw RecordError("the line nests deeper than any record");
    return true;
}


}  // namespace

ReportError::ReportError(std::size_t line, const std::string& what) : std::runtime_error(what), line_(line) {}

void ReportBuilder::Add(const records::Record& record)
{
    if (std::holds_alternative<std::monostate>(record))
        return;
    if (!run_ && !std::holds_alternative<records::RunRecord>(record))
        throw RecordError("it is not a stream-test report: it does not start with a run record");
    if (end_)
        throw RecordError("a record after the run's end record");

    if (const auto* run = std::get_if<records::RunRecord>(&record)) {
        if (run_)
            throw RecordError("a second run starts here; a report holds one run");
        run_ = *run;
        lastTime_ = run->start;
    } else if (const auto* board = std::get_if<records::BoardRecord>(&record)) {
        if (board_)
            throw RecordError("a second board record; a run identifies its board once");
        board_ = *board;
    } else if (const auto* pass = std::get_if<records::PassRecord>(&record)) {
        AddPass(*pass);
    } else if (const auto* interval = std::get_if<records::IntervalRecord>(&record)) {
        AddInterval(*interval);
    } else if (const auto* end = std::get_if<records::EndRecord>(&record)) {
        const std::uint64_t seen = std::max(lastPass_, lastIntervalPass_);
        if (end->summary.passes < seen)
            throw RecordError("the end record counts " + std::to_string(end->summary.passes) +
                              " passes, but the report holds pass " + std::to_string(seen));
        // A hang or a crash ends the pass after those counted, or (on a
        // thread of the library's own) comes between passes.
        if (FailureOfEnding(end->ending) && (end->ending.pass == 0 || end->ending.pass > end->summary.passes + 1))
            throw RecordError("the end record counts " + std::to_string(end->summary.passes) +
                              " passes, but the run ended in pass " + std::to_string(end->ending.pass));
        end_ = *end;
    }
}

void ReportBuilder::AddPass(const records::PassRecord& pass)
{
    if (pass.number <= lastPass_)
        throw RecordError("pass " + std::to_string(pass.number) + " comes after pass " + std::to_string(lastPass_));
    if (pass.number <= lastIntervalPass_)
        throw RecordError("pass " + std::to_string(pass.number) + " comes after the interval that summed it up");
    lastPass_ = pass.number;
    lastTime_ = std::max(lastTime_, pass.start);
    tail_.CountPass(pass.number, pass.Failed() ? kinds_.WayOf(pass.failures).kinds : std::vector<Failure>{});
    // Later failing passes of its way are counted in their interval only:
    // past the last interval, passes not recorded may have failed.
    wholeTail_ = wholeTail_ && !pass.laterOfItsWayCounted;
    if (pass.number == timedPasses_ + 1) {
        recentTimes_.Add(pass);
        timedPasses_ = pass.number;
    }
    if (pass.Failed()) {
        ++failedSinceInterval_;
        if (failingPassCount_++ < kPassesKept)
            failingPasses_.push_back(pass);
    }
}

void ReportBuilder::AddInterval(const records::IntervalRecord& interval)
{
    if (interval.firstPass != lastIntervalPass_ + 1)
        throw RecordError("the interval starts at pass " + std::to_string(interval.firstPass) + ", not at pass " +
                          std::to_string(lastIntervalPass_ + 1) + " after the one before");
    if (lastPass_ > interval.lastPass)
        throw RecordError("the interval of " + PassRange(interval.firstPass, interval.lastPass) +
                          " comes after pass " + std::to_string(lastPass_));
    // A run keeps every failing pass whole, or (since it counts failing
    // passes by kind in its intervals) the first ones of each way.
    if (interval.failuresByKind ? failedSinceInterval_ > interval.failed : failedSinceInterval_ != interval.failed)
        throw RecordError("the interval of " + PassRange(interval.firstPass, interval.lastPass) + " counts " +
                          std::to_string(interval.failed) + " failed passes, but the report holds " +
                          std::to_string(failedSinceInterval_) + " of them");
    if (interval.failuresByKind) {
        counted_.CountInterval(interval, kinds_);
    } else {
        counted_ = tail_;
        counted_.CountOkPassesUpTo(interval.lastPass);
    }
    tail_ = counted_;
    times_.Merge(interval.times);
    batches_.Add(interval.passes, interval.times);
    if (interval.probe)
        probe_.Add(*interval.probe);
    recentTimes_.Clear();
    timedPasses_ = interval.lastPass;
    lastIntervalPass_ = interval.lastPass;
    failedSinceInterval_ = 0;
    lastTime_ = std::max(lastTime_, interval.end);
    frameTimes_.Merge(interval.times.Of(tresko::Function::DIO_StreamFrame));
    if (const auto& old = interval.oldFrameRates) {
        oldRates_ = oldRates_ ? FrameRates{std::min(oldRates_->min, old->min), std::nullopt,
                                           std::max(oldRates_->max, old->max)}
                              : FrameRates{old->min, std::nullopt, old->max};
    }

    TimelinePoint point;
    point.start = interval.start;
    point.end = interval.end;
    point.firstPass = interval.firstPass;
    point.lastPass = interval.lastPass;
    point.passes = interval.passes;
    point.failed = interval.failed;
    point.failuresByStep = interval.failuresByStep;
    for (const tresko::Function function : tresko::kFunctions) {
        const Histogram& h = interval.times.Of(function);
        if (h.Count() > 0)
            point.calls[tresko::Index(function)] = std::pair{h.Quantile(kMedian.q) / 1e6, h.Quantile(kP99.q) / 1e6};
    }
    AddPoint(std::move(point));
}

// A long run's time-line keeps its shape in a bounded memory: when it is
// full, each two neighbours become one, a median standing for both by
// their passes and the larger 99th percentile.
void ReportBuilder::AddPoint(TimelinePoint point)
{
    if (timeline_.size() == kMostPoints) {
        std::vector<TimelinePoint> merged;
        merged.reserve(kMostPoints);
        for (std::size_t i = 0; i + 1 < timeline_.size(); i += 2) {
            TimelinePoint a = timeline_[i];
            const TimelinePoint& b = timeline_[i + 1];
            for (std::size_t c = 0; c < a.calls.size(); ++c) {
                if (!a.calls[c] || !b.calls[c]) {
                    a.calls[c] = a.calls[c] ? a.calls[c] : b.calls[c];
                    continue;
                }
                const double wa = static_cast<double>(a.passes), wb = static_cast<double>(b.passes);
                a.calls[c] = std::pair{(a.calls[c]->first * wa + b.calls[c]->first * wb) / std::max(wa + wb, 1.0),
                                       std::max(a.calls[c]->second, b.calls[c]->second)};
            }
            a.end = b.end;
            a.lastPass = b.lastPass;
            a.passes += b.passes;
            a.failed += b.failed;
            for (const auto& [step, times] : b.failuresByStep)
                a.failuresByStep[step] += times;
            merged.push_back(std::move(a));
        }
        timeline_ = std::move(merged);
    }
    timeline_.push_back(std::move(point));
}

RunStory ReportBuilder::Story() const
{
    RunStory story;
    if (run_)
        story.run = *run_;
    // Past the last interval, the passes recorded tell the whole tale
    // while the run recorded every failing pass.
    if (end_ && end_->times) {
        story.times = *end_->times;
    } else {
        story.times = times_;
        if (wholeTail_)
            story.times.Merge(recentTimes_);
    }
    if (end_) {
        story.figures = end_->summary;
        story.figures.ending = end_->ending;
        story.figures.end = end_->ending.end;
        CountEndingPass(story.figures);
    } else {
        const records::CallTimes& times = story.times;
        const PassCounts& counts = wholeTail_ ? tail_ : counted_;
        counts.FillIn(story.figures);
        FillInTimes(story.figures, times);
        story.figures.cutShort = CutShort{counts.Passes(), wholeTail_ ? timedPasses_ : lastIntervalPass_};
        story.figures.end = lastTime_;
        if (oldRates_ && times.goodFrames.Count() == 0)
            story.figures.frameRates = oldRates_;
        if (probe_.probes > 0)
            story.figures.probe = probe_;
    }
    if (!story.figures.okCalls)
        story.figures.okCalls = batches_.Figures(story.times);
    story.figures.failedTimesApart = story.times.failedApart;
    story.figures.start = story.run.start;
    story.figures.setup = story.run.setup;
    story.figures.board = board_;
    story.timeline = timeline_;
    story.failingPasses = failingPasses_;
    story.failingPassCount = failingPassCount_;
    story.frameTimes = frameTimes_;
    return story;
}

std::optional<RunStory> ReadReport(const std::function<std::size_t(char*, std::size_t)>& source, Reading reading)
{
    LineReader lines(source);
    ReportBuilder builder;
    std::string line;
    bool ended = false;
    while (lines.Next(line, ended)) {
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        // The run's own records start so; others are read whatever their
        // order, and a line that only looks like one is still read when it
        // comes to be needed.
        if (reading == Reading::Figures &&
            (line.rfind(R"({"type":"interval",)", 0) == 0 || line.rfind(R"({"type":"pass",)", 0) == 0))
            continue;
        Json json;
        try {
            json = Json::parse(line, &NotTooDeep);
        } catch (const RecordError& e) {
            throw ReportError(lines.Number(), e.what());
        } catch (const Json::exception&) {
            // A last line without its end is the run's last, cut short while
            // it was written.
            if (!ended)
                break;
            throw ReportError(lines.Number(), "the line is not a JSON record");
        }
        try {
            builder.Add(records::FromJson(json));
        } catch (const RecordError& e) {
            throw ReportError(lines.Number(), e.what());
        } catch (const Json::exception& e) {
            throw ReportError(lines.Number(), std::string("a value of the wrong kind (") + e.what() + ")");
        }
    }
    if (!builder.HasRun())
        throw ReportError(0, "it is not a stream-test report: it holds no record");
    if (reading == Reading::Figures && !builder.HasWholeEnd())
        return std::nullopt;
    return builder.Story();
}

RunStory ReadReportFile(const std::string& path, Reading reading)
{
    std::string error;
    UniqueFile file;
    std::FILE* raw = stdin;
    if (path != "-") {
        file = OpenRegularFile(path, error);
        if (!file)
            throw ReportError(0, error);
        raw = file.get();
    } else {
        SetBinary(stdin);
    }
    const auto source = [raw](char* buffer, std::size_t size) -> std::size_t {
        ClearErrors();
        const std::size_t n = std::fread(buffer, 1, size, raw);
        if (n == 0 && std::ferror(raw))
            throw ReportError(0, LastErrorText());
        return n;
    };
    // Standard input cannot be read twice: all of it, once.
    if (reading == Reading::Figures && raw != stdin) {
        if (auto story = ReadReport(source, Reading::Figures))
            return std::move(*story);
        std::rewind(raw);
    }
    return *ReadReport(source, Reading::Whole);
}

namespace {

// The end record of a report, as the last line of its file: read from its
// end backwards, at most kLongestLine; none when the file does not end in
// a whole line.
std::optional<std::string> LastLine(std::FILE* file)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
        return std::nullopt;
    const long size = std::ftell(file);
    if (size <= 0)
        return std::nullopt;
    std::string tail;
    long at = size;
    while (at > 0 && tail.size() <= kLongestLine + 1) {
        const long piece = std::min<long>(at, 65536);
        at -= piece;
        std::string chunk(static_cast<std::size_t>(piece), '\0');
        if (std::fseek(file, at, SEEK_SET) != 0 || std::fread(chunk.data(), 1, chunk.size(), file) != chunk.size())
            return std::nullopt;
        tail.insert(0, chunk);
        if (tail.back() != '\n')
            return std::nullopt;
        if (const std::size_t start = tail.find_last_of('\n', tail.size() - 2); start != std::string::npos)
            return tail.substr(start + 1, tail.size() - start - 2);
    }
    return at == 0 ? std::optional(tail.substr(0, tail.size() - 1)) : std::nullopt;
}

// No record nests deeper than four, and the run's histograms are not wanted.
bool EndWithoutHistograms(int depth, Json::parse_event_t event, Json& parsed)
{
    if (depth > 8)
        throw RecordError("the line nests deeper than any record");
    return !(event == Json::parse_event_t::key && depth == 1 && parsed == "times");
}

// A scan of JSON text that builds nothing: it finds where each value ends.
// Everything it takes the parser takes too; where it cannot be sure of that
// (in strict mode, on what a run never writes in its histograms: text
// beyond ASCII, a \u escape, a number long enough to overflow, deep
// nesting) it gives up, and the line is left to the parser.
class JsonScan {
public:
    explicit JsonScan(std::string_view text) : text_(text) {}

    std::size_t At() const { return at_; }
    bool AtEnd() const { return at_ == text_.size(); }
    void Space()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    bool Take(char c)
    {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    /// A string; its text when it holds no escape.
    bool String(bool strict, std::optional<std::string_view>* plain = nullptr)
    {
        if (!Take('"'))
            return false;
        const std::size_t from = at_;
        bool escaped = false;
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"') {
                if (plain)
                    *plain = escaped ? std::nullopt : std::optional(text_.substr(from, at_ - 1 - from));
                return true;
            }
            if (c < 0x20 || (strict && c >= 0x80))
                return false;
            if (c == '\\') {
                escaped = true;
                if (at_ == text_.size())
                    return false;
                const char e = text_[at_++];
                if (e == 'u') {
                    if (strict || text_.size() - at_ < 4)
                        return false;
                    for (int i = 0; i < 4; ++i) {
                        if (!std::isxdigit(static_cast<unsigned char>(text_[at_++])))
                            return false;
                    }
                } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                    return false;
                }
            }
        }
        return false;
    }
    /// A value; depth is that of a container it opens (the line's own
    /// object is 1).
    bool Value(bool strict, int depth)
    {
        Space();
        if (at_ == text_.size())
            return false;
        switch (text_[at_]) {
        case '{':
            return Members(strict, depth, '}', true);
        case '[':
            return Members(strict, depth, ']', false);
        case '"':
            return String(strict);
        case 't':
            return Word("true");
        case 'f':
            return Word("false");
        case 'n':
            return Word("null");
        default:
            return Number(strict);
        }
    }

private:
    // The parser's own limit for a record, which it tells.
    static constexpr int kDeepest = 8;

    bool Members(bool strict, int depth, char close, bool keyed)
    {
        if (depth > kDeepest)
            return false;
        ++at_;
        Space();
        if (Take(close))
            return true;
        for (;;) {
            if (keyed) {
                Space();
                if (!String(strict))
                    return false;
                Space();
                if (!Take(':'))
                    return false;
            }
            if (!Value(strict, depth + 1))
                return false;
            Space();
            if (Take(close))
                return true;
            if (!Take(','))
                return false;
        }
    }
    bool Word(std::string_view word)
    {
        if (text_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }
    bool Digits()
    {
        const std::size_t from = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
            ++at_;
        return at_ > from;
    }
    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    bool Number(bool strict)
    {
        const std::size_t from = at_;
        Take('-');
        if (Take('0')) {
            if (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
                return false;
        } else if (!Digits()) {
            return false;
        }
        if (Take('.') && !Digits())
            return false;
        std::size_t exponent = 0;
        if (Take('e') || Take('E')) {
            if (!Take('+'))
                Take('-');
            const std::size_t digits = at_;
            if (!Digits())
                return false;
            exponent = at_ - digits;
        }
        // A double overflows only beyond some 300 digits or an exponent of
        // three; the parser calls that an error.
        return !strict || (at_ - from <= 24 && exponent <= 2);
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// The end record's line without its "times", for the parser: the run's
// histograms are most of the line, and parsing them took most of a
// history's time. They are still checked as JSON, by the scan. Nothing
// when the line is not as a run writes it ("times" its last member, well
// formed): the whole line is then the parser's.
std::optional<std::string> EndLineWithoutTimes(std::string_view line)
{
    JsonScan scan(line);
    scan.Space();
    if (!scan.Take('{'))
        return std::nullopt;
    // Where the member under way begins: after the brace, or at its comma.
    for (std::size_t member = scan.At();;) {
        scan.Space();
        std::optional<std::string_view> key;
        if (!scan.String(false, &key))
            return std::nullopt;
        scan.Space();
        if (!scan.Take(':'))
            return std::nullopt;
        const bool times = key == "times";
        if (!scan.Value(times, 2))
            return std::nullopt;
        scan.Space();
        if (times) {
            if (!scan.Take('}'))
                return std::nullopt;
            scan.Space();
            if (!scan.AtEnd())
                return std::nullopt;
            return std::string(line.substr(0, member)) + "}";
        }
        member = scan.At();
        if (!scan.Take(','))
            return std::nullopt;
    }
}

}  // namespace

RunStory ReadReportEnds(const std::string& path)
{
    std::string error;
    UniqueFile file = OpenRegularFile(path, error);
    if (!file)
        throw ReportError(0, error);
    std::FILE* raw = file.get();
    ReportBuilder builder;
    // Its first records, up to the first that is not the run's or the
    // board's.
    const std::function<std::size_t(char*, std::size_t)> source = [raw](char* buffer, std::size_t size) {
        ClearErrors();
        const std::size_t n = std::fread(buffer, 1, size, raw);
        if (n == 0 && std::ferror(raw))
            throw ReportError(0, LastErrorText());
        return n;
    };
    LineReader lines(source);
    std::string line;
    bool ended = false;
    const auto add = [&](const std::string& text, std::size_t number, auto callback) {
        try {
            builder.Add(records::FromJson(Json::parse(text, callback)));
        } catch (const RecordError& e) {
            throw ReportError(number, e.what());
        } catch (const Json::exception&) {
            throw ReportError(number, "the line is not a JSON record");
        }
    };
    while (lines.Next(line, ended)) {
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        if (line.rfind(R"({"type":"run",)", 0) != 0 && line.rfind(R"({"type":"board",)", 0) != 0)
            break;
        if (!ended)
            break;
        add(line, lines.Number(), &NotTooDeep);
    }
    if (!builder.HasRun())
        throw ReportError(lines.Number() ? 1 : 0, "it is not a stream-test report: it does not start with a run record");
    const std::optional<std::string> last = LastLine(raw);
    if (last && last->rfind(R"({"type":"end",)", 0) == 0) {
        // Its line's number is not known without reading it all: the
        // message says "the last line".
        try {
            const std::optional<std::string> head = EndLineWithoutTimes(*last);
            builder.Add(records::FromJson(Json::parse(head ? *head : *last, &EndWithoutHistograms)));
        } catch (const RecordError& e) {
            throw ReportError(0, std::string("its last line: ") + e.what());
        } catch (const Json::exception&) {
            throw ReportError(0, "its last line is not a JSON record");
        }
        if (builder.EndHasCallsThatWorked())
            return builder.Story();
    }
    file.reset();
    return ReadReportFile(path, Reading::Figures);
}

}  // namespace runner
