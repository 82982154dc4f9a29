#pragma once

// Owning handles for the SSH library's objects.

#include <libssh/libssh.h>

#include <memory>

namespace brenvik::ssh {

struct KeyFree {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};
using KeyHandle = std::unique_ptr<ssh_key_struct, KeyFree>;

struct SessionFree {
  void operator()(ssh_session session) const {
    ssh_disconnect(session);
    ssh_free(session);
  }
};
using SessionHandle = std::unique_ptr<ssh_session_struct, SessionFree>;

struct ChannelFree {
  void operator()(ssh_channel channel) const {
    ssh_channel_close(channel);
    ssh_channel_free(channel);
  }
};
using ChannelHandle = std::unique_ptr<ssh_channel_struct, ChannelFree>;

struct EventFree {
  void operator()(ssh_event event) const { ssh_event_free(event); }
};
using EventHandle = std::unique_ptr<ssh_event_struct, EventFree>;

// A string the library allocated.
struct StringFree {
  void operator()(char* text) const { ssh_string_free_char(text); }
};
using LibraryString = std::unique_ptr<char, StringFree>;

}  // namespace brenvik::ssh
