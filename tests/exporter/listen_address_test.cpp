// What --listen accepts: [HOST:]PORT with numeric addresses only.
#include <gtest/gtest.h>

#include "exporter/listen_address.hpp"

namespace halvix::exporter {
namespace {

TEST(ListenAddress, AcceptedForms) {
  const struct {
    const char* text;
    const char* bound;
  } cases[] = {
      {"9479", "127.0.0.1:9479"},  // a bare port stays on loopback
      {"0", "127.0.0.1:0"},
      {"127.0.0.1:80", "127.0.0.1:80"},
      {"0.0.0.0:9479", "0.0.0.0:9479"},
      {"192.0.2.10:65535", "192.0.2.10:65535"},
      {"[::1]:9479", "[::1]:9479"},
      {"[::]:9479", "[::]:9479"},
      {"[2001:db8::5]:1", "[2001:db8::5]:1"},
  };
  for (const auto& c : cases) {
    std::string why;
    const auto address = parse_listen_address(c.text, why);
    ASSERT_TRUE(address) << c.text << ": " << why;
    EXPECT_EQ(format_address(address->get()), c.bound);
  }
}

// Names such as localhost are refused, as are the short and hexadecimal IPv4 spellings 127.1 and
// 0x7f.0.0.1. An IPv6 host needs brackets, because in ::1:9479 nothing marks where the port
// starts. Ports end at 65535, so 65536 is out by one.
TEST(ListenAddress, RefusedForms) {
  for (const char* text : {"",
                           "abc",
                           "-1",
                           "+80",
                           "65536",
                           "99999999999",
                           "80x",
                           " 80",
                           "127.0.0.1:",
                           ":80",
                           "localhost:9479",
                           "127.1:80",
                           "0x7f.0.0.1:80",
                           "256.0.0.1:80",
                           "::1:9479",
                           "[::1]",
                           "[::1]9479",
                           "[::1:9479",
                           "[127.0.0.1]:80",
                           "[fe80::1%eth0]:80",
                           "[]:80",
                           "127.0.0.1:80:81"}) {
    // Empty again for each text, so the second check below proves that this very refusal gave a
    // reason.
    std::string why;
    EXPECT_FALSE(parse_listen_address(text, why)) << text;
    EXPECT_FALSE(why.empty()) << text;
  }
}

}  // namespace
}  // namespace halvix::exporter
