// Guards the microphone list.
#include <gtest/gtest.h>

#include "audio/microphones.h"
#include "platform/fakes/fake_audio_host.h"
#include "support/test_basics.h"

namespace tavrin {
namespace {

using platform::FakeAudioHost;
using platform::FakeDeviceSpec;
using platform::named;
using platform::SampleFormat;
using platform::StreamConfig;

std::vector<std::string> ids(const std::vector<MicrophoneInfo>& list) {
  std::vector<std::string> out;
  for (const auto& m : list) out.push_back(m.id + (m.is_default ? "*" : ""));
  return out;
}

TEST(MicrophoneList, NoDevicesGivesTheDefaultEntryOnly) {
  FakeAudioHost host;
  auto list = list_microphones(host);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(to_json(list->front()).dump(), R"({"id":"default","name":"System default","isDefault":true})");
}

TEST(MicrophoneList, DefaultFirstThenByLowerCasedName) {
  FakeAudioHost host;
  host.add(named("Zeta Mic"));
  host.add(named("alpha mic"));
  host.set_default(host.add(named("Beta Mic")));
  EXPECT_EQ(ids(list_microphones(host).value()),
            (std::vector<std::string>{"default*", "2:Beta Mic*", "1:alpha mic", "0:Zeta Mic"}));
}

TEST(MicrophoneList, TiesKeepEnumerationOrder) {
  FakeAudioHost host;
  host.add(named("Mic 2"));
  host.add(named("mic"));
  host.add(named("Mic"));
  host.add(named(std::nullopt));
  auto def = host.add(named("Headset"));
  host.add(named("Headset"));
  host.set_default(def);
  EXPECT_EQ(ids(list_microphones(host).value()),
            (std::vector<std::string>{"default*", "4:Headset*", "5:Headset*", "1:mic", "2:Mic", "0:Mic 2",
                                      "3:Unknown microphone"}));
}

TEST(MicrophoneList, NamesCompareByTheirFullUnicodeLowerCase) {
  FakeAudioHost host;
  host.add(named("\xC3\x89" "cho"));                  // "Écho" -> "écho": after every ASCII letter
  host.add(named("ZZ"));
  host.add(named("\xCF\x83\xCE\xB1\xCF\x83"));        // "σασ"
  host.add(named("\xCE\xA3\xCE\x91\xCE\xA3"));        // "ΣΑΣ" -> "σας" with the final sigma: before "σασ"
  auto list = list_microphones(host).value();
  EXPECT_EQ(ids(list), (std::vector<std::string>{"default*", "1:ZZ", "0:\xC3\x89" "cho",
                                                 "3:\xCE\xA3\xCE\x91\xCE\xA3", "2:\xCF\x83\xCE\xB1\xCF\x83"}));
}

TEST(MicrophoneList, UnreadableDefaultNameMarksNothing) {
  FakeAudioHost host;
  host.add(named("Mic"));
  host.set_default(host.add(named(std::nullopt)));
  EXPECT_EQ(ids(list_microphones(host).value()),
            (std::vector<std::string>{"default*", "0:Mic", "1:Unknown microphone"}));
}

}  // namespace
}  // namespace tavrin
