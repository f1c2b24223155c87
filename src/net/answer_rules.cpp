/*
 * Judges the head of an HTTP answer: whether its body is a whole file, continues bytes already
 * held, or is of no use. Validators drawn from one answer serve as the record against which the
 * answer to a later range request is compared. No state is kept between calls.
 */
#include "net/answer_rules.h"

#include <charconv>

namespace sorvik {
namespace {

// The entire text must be one decimal number: empty text, a "*" for an unknown length, trailing
// characters and overflow all give -1.
curl_off_t number(std::string_view text) {
  curl_off_t value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0 ? value : -1;
}

bool isWeak(std::string_view etag) { return etag.starts_with("W/"); }

// Whether the answer names the same version as the record: an equal ETag, or
// else an equal Last-Modified date. An answer with neither does not.
bool sameVersion(const Validators& record, const AnswerHead& answer) {
  // Two ETags that differ settle it, even when the dates agree; dates count only when a side lacks
  // an ETag.
  if (!record.etag.empty() && !answer.etag.empty()) return answer.etag == record.etag;
  if (!record.lastModified.empty() && !answer.lastModified.empty())
    return answer.lastModified == record.lastModified;
  return false;
}

AnswerVerdict verdict(AnswerVerdict::Kind kind) { return {kind, {}}; }

AnswerVerdict failure(std::string reason) { return {AnswerVerdict::Kind::Fail, std::move(reason)}; }

AnswerVerdict statusFailure(long status) { return failure("服务器回答 HTTP " + std::to_string(status)); }

}  // namespace

ContentRange parseContentRange(std::string_view value) {
  ContentRange range;
  if (!value.starts_with("bytes ")) return range;
  value.remove_prefix(6);
  const auto slash = value.find('/');
  if (slash == std::string_view::npos) return range;
  range.length = number(value.substr(slash + 1));
  const std::string_view span = value.substr(0, slash);
  if (const auto dash = span.find('-'); dash != std::string_view::npos) {
    range.first = number(span.substr(0, dash));
    range.last = number(span.substr(dash + 1));
  }
  return range;
}

Validators validatorsOf(const AnswerHead& answer) {
  Validators validators;
  // Without ETag or date the result fails canContinueWith, so an encoded body is never continued.
  if (!answer.contentEncoding.empty()) return validators;
  // A weak ETag promises equivalent content, not identical bytes, so it cannot vouch for a splice.
  if (!isWeak(answer.etag)) validators.etag = answer.etag;
  validators.lastModified = answer.lastModified;
  // The Content-Length of a 206 counts only the part sent; the total stands after the slash.
  validators.length = answer.status == 206 ? answer.contentRange.length : answer.contentLength;
  return validators;
}

bool canContinueWith(const Validators& record) {
  return (!record.etag.empty() || !record.lastModified.empty()) && record.length > 0;
}

std::string ifRangeValue(const Validators& record) {
  return record.etag.empty() ? record.lastModified : record.etag;
}

AnswerVerdict judgeAnswer(const AskedRange& asked, const AnswerHead& answer) {
  using Kind = AnswerVerdict::Kind;
  const long status = answer.status;
  const ContentRange& range = answer.contentRange;

  if (asked.from == 0 || asked.record == nullptr) {
    if (status == 416) return asked.restarted ? failure("服务器拒绝续传（416）") : statusFailure(status);
    if (status == 206) {
      // Unasked for: of use only when it is the whole file.
      if (range.first == 0 && range.length > 0 && range.last == range.length - 1)
        return verdict(Kind::WriteWhole);
      return failure("服务器返回了没有请求的范围");
    }
    if (status >= 200 && status <= 299) return verdict(Kind::WriteWhole);
    return statusFailure(status);
  }

  const Validators& record = *asked.record;
  // With 100 of 200 bytes held, only "bytes 100-199/200" can be appended; another start, end or
  // total means starting again.
  if (status == 206) {
    // A server that ignores If-Range answers 206 for any version: only an
    // answer that names the record's version may be spliced on.
    const bool continues = range.first == asked.from && range.length == record.length &&
                           range.last == range.length - 1 && answer.contentEncoding.empty() &&
                           sameVersion(record, answer);
    return verdict(continues ? Kind::Append : Kind::StartAgain);
  }
  if (status == 416) {
    const bool complete = range.first == -1 && range.length == asked.from && asked.from == record.length &&
                          sameVersion(record, answer);
    return verdict(complete ? Kind::AlreadyComplete : Kind::StartAgain);
  }
  // If-Range found another version, or the server ignored the range.
  if (status >= 200 && status <= 299) return verdict(Kind::WriteWhole);
  return statusFailure(status);
}

}  // namespace sorvik
