// The paradigm container and the task file: the first byte chooses what the
// rest is: 0 the container's bytes; 1 a manifest text, enciphered into a
// container first so that the JSON inside is reached; 2 a task file's
// enciphered script, deciphered with the default key and split into its
// sections; 3 the task file itself (XML holding the enciphered script in
// one of the typed forms), read as the launcher reads it before a run, and
// its script deciphered and split as in 2.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "host/script_sections.h"
#include "launcher/des_cbc.h"
#include "launcher/paradigm_info.h"
#include "launcher/runtime_client.h"
#include "launcher/script_key.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::vector<uint8_t> rest(data + 1, data + size);
    const trialplayer::ScriptKey key = trialplayer::DefaultScriptKey();
    const auto split = [&key](const std::vector<uint8_t>& enciphered)
    {
        const std::string script =
            trialplayer::DesCbcDecipherToText(enciphered.data(), enciphered.size(), key.key, key.iv);
        CScriptSections sections(script);
        (void)sections.CheckLayout();
    };
    switch (data[0] % 4)
    {
    case 0:
        (void)trialplayer::CParadigmInfo::ParseContainer(rest);
        break;
    case 1:
    {
        const std::string manifest(rest.begin(), rest.end());
        (void)trialplayer::CParadigmInfo::ParseContainer(trialplayer::CParadigmInfo::BuildContainer(
            manifest, key.key, key.iv, std::vector<uint8_t>(64, 0x5A)));
        break;
    }
    case 2:
        split(rest);
        break;
    default:
        split(trialplayer::ReadTaskScriptBytes(fuzz::WriteInput("task.qzt", rest.data(), rest.size())));
        break;
    }
    return 0;
}
