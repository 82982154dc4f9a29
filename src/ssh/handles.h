#pragma once

// Owning handles for the SSH library's objects, which exist only once the library is loaded.

#include <memory>

#include "ssh/libraries.h"

namespace brenvik::ssh {

struct KeyFree {
  void operator()(ssh_key key) const { libssh().ssh_key_free(key); }
};
using KeyHandle = std::unique_ptr<ssh_key_struct, KeyFree>;

struct SessionFree {
  void operator()(ssh_session session) const {
    libssh().ssh_disconnect(session);
    libssh().ssh_free(session);
  }
};
using SessionHandle = std::unique_ptr<ssh_session_struct, SessionFree>;

struct ChannelFree {
  void operator()(ssh_channel channel) const {
    libssh().ssh_channel_close(channel);
    libssh().ssh_channel_free(channel);
  }
};
using ChannelHandle = std::unique_ptr<ssh_channel_struct, ChannelFree>;

struct EventFree {
  void operator()(ssh_event event) const { libssh().ssh_event_free(event); }
};
using EventHandle = std::unique_ptr<ssh_event_struct, EventFree>;

// A string the library allocated.
struct StringFree {
  void operator()(char* text) const { libssh().ssh_string_free_char(text); }
};
using LibraryString = std::unique_ptr<char, StringFree>;

}  // namespace brenvik::ssh
