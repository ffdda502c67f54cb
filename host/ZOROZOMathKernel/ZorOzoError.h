// Error objects of the kernel services and the process-wide error log that owns them.
// An error created with new is recorded in the log, which holds one reference to it; the log is
// read and cleared by hosts and tests. The message catalog resolves (name, key) pairs.
#pragma once
#include <string>
#include <vector>

#include "WX7CORE/KorBaseUnknown.h"
#include "WX7CORE/KorUnicodeString.h"
#include "ZOROZOMathKernel/ZorOzoKernelExport.h"

class ZOROZOKERNEL_API ZorOzoError : public KorError {
 public:
  // A host error carrying a message.
  explicit ZorOzoError(const KorUnicodeString* message);
  // A solver error named by its key ("ERR_0003") and its name ("ZorOzoaniOptiError").
  ZorOzoError(const char* key, const char* name);
  ~ZorOzoError() override;

  // Fills the error: code, key and 25 parameter strings; the message comes from the catalog.
  long CreateTevaniError(int code, char* key, KorUnicodeString* parameters);
  // Severity: 2 means not fatal. Taken from the log's severity setting when the error is made.
  long GetSeverity();

  const std::string& Message() const { return message_; }
  const std::string& Key() const { return key_; }
  const std::string& Name() const { return name_; }
  int Code() const { return code_; }
  const std::vector<std::string>& Parameters() const { return parameters_; }

 private:
  std::string message_, key_, name_;
  int code_ = 0;
  long severity_;
  std::vector<std::string> parameters_;
};

class ZOROZOKERNEL_API ZorOzoErrorTools {
 public:
  // Records a failure; a null text records a generic failure.
  static void Create(const char* text);
};

// One recorded error as hosts and tests read it.
struct ZorOzoRecordedError {
  std::string message;
  std::string key;
  std::string name;
  int code = 0;
  long severity = 0;
  std::vector<std::string> parameters;  // 25 entries for a solver error, else empty
};

class ZOROZOKERNEL_API ZorOzoErrorLog {
 public:
  static std::vector<ZorOzoRecordedError> Entries();
  static int Count();
  static void Clear();  // releases every recorded error
  // Severity given to the errors created from now on (2, not fatal, by default).
  static void SetSeverity(long severity);
  static long Severity();
  // Message catalog: the text for a (name, key) pair, empty when unknown.
  static std::string CatalogMessage(const std::string& name, const std::string& key);
};
