#pragma once
#include <string>

namespace quorvel::platform {

// The general clipboard, plain text only. Main thread.
class Clipboard {
  public:
    virtual ~Clipboard() = default;
    // Replaces the content with the text.
    virtual void set_string(const std::string& text) = 0;
    virtual std::string string() const = 0;
};

// A clipboard held in memory (headless runs and desktops without one).
class MemoryClipboard : public Clipboard {
  public:
    void set_string(const std::string& text) override { m_text = text; }
    std::string string() const override { return m_text; }

  private:
    std::string m_text;
};

}  // namespace quorvel::platform
