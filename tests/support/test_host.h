// A CVelta that records what reaches OnError, for tests of the error path.
#ifndef VELTA_TESTS_TEST_HOST_H
#define VELTA_TESTS_TEST_HOST_H

#include <mutex>
#include <string>
#include <vector>

#include "velta/velta.h"

struct ReportedError {
  int code;
  std::string text;
  int next_action;
  int next_action_data;
};

class TestHost : public CVelta {
 public:
  void OnError(int code, char* text, int next_action, int next_action_data) override {
    std::lock_guard<std::mutex> g(m_);
    errors_.push_back(ReportedError{code, text ? text : "", next_action, next_action_data});
  }
  std::vector<ReportedError> Errors() {
    std::lock_guard<std::mutex> g(m_);
    return errors_;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_);
    errors_.clear();
  }
  // True when some report's text contains the given piece.
  bool Reported(const std::string& piece) {
    std::lock_guard<std::mutex> g(m_);
    for (const auto& e : errors_)
      if (e.text.find(piece) != std::string::npos) return true;
    return false;
  }

 private:
  std::mutex m_;
  std::vector<ReportedError> errors_;
};

#endif
