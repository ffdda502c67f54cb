// Error objects of the kernel services, the process-wide log that owns them and the message
// catalog of the solver errors.
#include "ZOROZOMathKernel/ZorOzoError.h"

#include <algorithm>
#include <utility>

namespace {

constexpr long kNotFatal = 2;        // severity of an error the caller may go on after
constexpr int kParameterSlots = 25;  // parameter strings of a solver error
constexpr const char* kGenericFailure = "Unspecified failure reported by the host services";

// The log: every error created and not yet released, each holding the reference the log owns.
// Whatever is still recorded when the process ends is released then.
struct ErrorLog {
  std::vector<ZorOzoError*> errors;
  long severity = kNotFatal;
  bool closing = false;

  ~ErrorLog() {
    closing = true;
    releaseAll();
  }

  void releaseAll() {
    std::vector<ZorOzoError*> held = std::move(errors);
    errors.clear();
    for (ZorOzoError* e : held) e->Release();
  }
};

ErrorLog& errorLog() {
  static ErrorLog log;
  return log;
}

struct CatalogEntry {
  const char* name;
  const char* key;
  const char* text;
};

constexpr CatalogEntry kCatalog[] = {
    {"ZorOzoaniOptiError", "ERR_0003",
     "The approximate constraints cannot be met within the move limits of this iteration; the "
     "design returned is the least infeasible one found."},
};

void record(ZorOzoError* error) {
  ErrorLog& log = errorLog();
  if (!log.closing) log.errors.push_back(error);
}

}  // namespace

ZorOzoError::ZorOzoError(const KorUnicodeString* message)
    : message_(message != nullptr ? message->Str() : std::string()),
      severity_(errorLog().severity) {
  record(this);
}

ZorOzoError::ZorOzoError(const char* key, const char* name)
    : key_(key != nullptr ? key : ""),
      name_(name != nullptr ? name : ""),
      severity_(errorLog().severity) {
  message_ = ZorOzoErrorLog::CatalogMessage(name_, key_);
  record(this);
}

// An error that goes away by any road leaves the log, so the log never holds a dead object.
ZorOzoError::~ZorOzoError() {
  std::vector<ZorOzoError*>& errors = errorLog().errors;
  errors.erase(std::remove(errors.begin(), errors.end(), this), errors.end());
}

long ZorOzoError::CreateTevaniError(int code, char* key, KorUnicodeString* parameters) {
  code_ = code;
  if (key != nullptr) key_ = key;
  parameters_.clear();
  if (parameters != nullptr) {
    parameters_.reserve(kParameterSlots);
    for (int k = 0; k < kParameterSlots; ++k) parameters_.push_back(parameters[k].Str());
  }
  message_ = ZorOzoErrorLog::CatalogMessage(name_, key_);
  return 0;
}

long ZorOzoError::GetSeverity() {
  return severity_;
}

void ZorOzoErrorTools::Create(const char* text) {
  const KorUnicodeString message(text != nullptr ? text : kGenericFailure);
  new ZorOzoError(&message);  // the log takes the object
}

std::vector<ZorOzoRecordedError> ZorOzoErrorLog::Entries() {
  std::vector<ZorOzoRecordedError> out;
  for (ZorOzoError* e : errorLog().errors) {
    ZorOzoRecordedError r;
    r.message = e->Message();
    r.key = e->Key();
    r.name = e->Name();
    r.code = e->Code();
    r.severity = e->GetSeverity();
    r.parameters = e->Parameters();
    out.push_back(std::move(r));
  }
  return out;
}

int ZorOzoErrorLog::Count() {
  return static_cast<int>(errorLog().errors.size());
}

void ZorOzoErrorLog::Clear() {
  errorLog().releaseAll();
}

void ZorOzoErrorLog::SetSeverity(long severity) {
  errorLog().severity = severity;
}

long ZorOzoErrorLog::Severity() {
  return errorLog().severity;
}

std::string ZorOzoErrorLog::CatalogMessage(const std::string& name, const std::string& key) {
  for (const CatalogEntry& entry : kCatalog) {
    if (name == entry.name && key == entry.key) return entry.text;
  }
  return std::string();
}
