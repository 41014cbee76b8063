// The paradigm container and the task file: the first byte chooses what the
// rest is: 0 the container's bytes; 1 a manifest text, enciphered into a
// container first so that the JSON inside is reached; 2 a task file's
// enciphered script, deciphered with the default key and split into its
// sections.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "host/script_sections.h"
#include "launcher/des_cbc.h"
#include "launcher/paradigm_info.h"
#include "launcher/script_key.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::vector<uint8_t> rest(data + 1, data + size);
    const trialplayer::ScriptKey key = trialplayer::DefaultScriptKey();
    switch (data[0] % 3)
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
    default:
    {
        const std::string script =
            trialplayer::DesCbcDecipherToText(rest.data(), rest.size(), key.key, key.iv);
        CScriptSections sections(script);
        (void)sections.CheckLayout();
        break;
    }
    }
    return 0;
}
