/*
 * Builds the module's colour collection from a fixed table of names and 0x00BBGGRR values and
 * exposes it to scripts as the ColorManager class and the constant Color. qzxGetColorManager
 * creates the single instance on first use and hooks it in as the front handler of script calls
 * and as the colour-name lookup. ReleaseColorManager unhooks it and drops it. DeclarePrototypes
 * fixes the block of dispatch indices (two Item overloads, then one property per colour) that
 * CanHandleCommand claims and HandleCommand decodes; until it runs the range is empty. Items that
 * InternalGetItem returns carry a reference that the caller releases.
 */
#include "core/object/color_manager.h"

#include <new>
#include <string>

#include "core/runtime/module_singletons.h"
#include "core/script/bs_args.h"
#include "core/script/module_state.h"

namespace
{

// One entry of the colour table. The value keeps red in the lowest byte, so Red (0x000000FF) reads
// back through CRteColor as red 255, green 0 and blue 0.
struct ColorRow
{
    const char* name;
    uint32_t value; // 0x00BBGGRR
};

// Table order is the order of insertion into the collection, and so the order in which
// DeclarePrototypes assigns property indices. Inserting or reordering rows shifts the dispatch
// indices of every later colour. Some names share a value (Aqua and Cyan, Fuchsia and Magenta) but
// stay separate entries.
constexpr ColorRow kColors[] = {
    {"AliceBlue", 0x00FFF8F0},
    {"AntiqueWhite", 0x00D7EBFA},
    {"Aqua", 0x00FFFF00},
    {"Azure", 0x00FFFFF0},
    {"Beige", 0x00DCF5F5},
    {"Bisque", 0x00C4E4FF},
    {"BlanchedAlmond", 0x00CDEBFF},
    {"Black", 0x00000000},
    {"Blue", 0x00FF0000},
    {"BlueViolet", 0x00E22B8A},
    {"Brown", 0x002A2AA5},
    {"Burlywood", 0x0087B8DE},
    {"CadetBlue", 0x00A09E5F},
    {"Chartreuse", 0x0000FF7F},
    {"Chocolate", 0x001E69D2},
    {"Coral", 0x00507FFF},
    {"CornflowerBlue", 0x00ED9564},
    {"Cornsilk", 0x00DCF8FF},
    {"Crimson", 0x003C14DC},
    {"Cyan", 0x00FFFF00},
    {"DarkBlue", 0x008B0000},
    {"DarkCyan", 0x008B8B00},
    {"DarkGoldenrod", 0x000B86B8},
    {"DarkGray", 0x00A9A9A9},
    {"DarkGreen", 0x00006400},
    {"DarkKhaki", 0x006BB7BD},
    {"DarkMagenta", 0x008B008B},
    {"DarkRed", 0x0000008B},
    {"DarkOliveGreen", 0x002F6B55},
    {"DarkOrange", 0x00008CFF},
    {"DarkOrchid", 0x00CC3299},
    {"DarkSalmon", 0x007A96E9},
    {"DarkSeaGreen", 0x008BBC8F},
    {"DarkSlateBlue", 0x008B3D48},
    {"DarkSlateGray", 0x004F4F2F},
    {"DarkTurquoise", 0x00D1CE00},
    {"DarkViolet", 0x00D30094},
    {"DeepPink", 0x009314FF},
    {"DeepSkyBlue", 0x00FFBF00},
    {"DimGray", 0x00696969},
    {"DodgerBlue", 0x00FF901E},
    {"Firebrick", 0x002222B2},
    {"FloralWhite", 0x00F0FAFF},
    {"ForestGreen", 0x00228B22},
    {"Fuchsia", 0x00FF00FF},
    {"Gainsboro", 0x00DCDCDC},
    {"GhostWhite", 0x00FFF8F8},
    {"Gold", 0x0000D7FF},
    {"Goldenrod", 0x0020A5DA},
    {"Gray", 0x00808080},
    {"Green", 0x00008000},
    {"GreenYellow", 0x002FFFAD},
    {"Honeydew", 0x00F0FFF0},
    {"HotPink", 0x00B469FF},
    {"IndianRed", 0x005C5CCD},
    {"Indigo", 0x0082004B},
    {"Ivory", 0x00F0FFFF},
    {"Khaki", 0x008CE6F0},
    {"Lavender", 0x00FAE6E6},
    {"LavenderBlush", 0x00F5F0FF},
    {"LawnGreen", 0x0000FC7C},
    {"LemonChiffon", 0x00CDFAFF},
    {"LightBlue", 0x00E6D8AD},
    {"LightCoral", 0x008080F0},
    {"LightCyan", 0x00FFFFE0},
    {"LightGoldenrodYellow", 0x00D2FAFA},
    {"LightGreen", 0x0090EE90},
    {"LightGrey", 0x00D3D3D3},
    {"LightPink", 0x00C1B6FF},
    {"LightSalmon", 0x007AA0FF},
    {"LightSeaGreen", 0x00AAB220},
    {"LightSkyBlue", 0x00FACE87},
    {"LightSlateGray", 0x00998877},
    {"LightSteelBlue", 0x00DEC4B0},
    {"LightYellow", 0x00E0FFFF},
    {"Lime", 0x0000FF00},
    {"LimeGreen", 0x0032CD32},
    {"Linen", 0x00E6F0FA},
    {"Magenta", 0x00FF00FF},
    {"Maroon", 0x00000080},
    {"MediumAquamarine", 0x00AACD66},
    {"MediumBlue", 0x00CD0000},
    {"MediumOrchid", 0x00D355BA},
    {"MediumPurple", 0x00DB7093},
    {"MediumSeaGreen", 0x0071B33C},
    {"MediumSlateBlue", 0x00EE687B},
    {"MediumSpringGreen", 0x009AFA00},
    {"MediumTurquoise", 0x00CCD148},
    {"MediumVioletRed", 0x008515C7},
    {"MidnightBlue", 0x00701919},
    {"MintCream", 0x00FAFFF5},
    {"MistyRose", 0x00E1E4FF},
    {"Moccasin", 0x00B5E4FF},
    {"NavajoWhite", 0x00ADDEFF},
    {"Navy", 0x00800000},
    {"OldLace", 0x00E6F5FD},
    {"Olive", 0x00008080},
    {"OliveDrab", 0x00238E6B},
    {"Orange", 0x0000A5FF},
    {"OrangeRed", 0x000045FF},
    {"Orchid", 0x00D670DA},
    {"PaleGoldenrod", 0x00AAE8EE},
    {"PaleGreen", 0x0098FB98},
    {"PaleTurquoise", 0x00EEEEAF},
    {"PaleVioletRed", 0x009370DB},
    {"PapayaWhip", 0x00D5EFFF},
    {"PeachPuff", 0x00B9DAFF},
    {"Peru", 0x003F85CD},
    {"Pink", 0x00CBC0FF},
    {"Plum", 0x00DDA0DD},
    {"PowderBlue", 0x00E6E0B0},
    {"Purple", 0x00800080},
    {"Red", 0x000000FF},
    {"RosyBrown", 0x008F8FBC},
    {"RoyalBlue", 0x00E16941},
    {"SaddleBrown", 0x0013458B},
    {"Salmon", 0x007280FA},
    {"SandyBrown", 0x0060A4F4},
    {"SeaGreen", 0x00578B2E},
    {"SeaShell", 0x00EEF5FF},
    {"Sienna", 0x002D52A0},
    {"Silver", 0x00C0C0C0},
    {"SkyBlue", 0x00EBCE87},
    {"SlateBlue", 0x00CD5A6A},
    {"SlateGray", 0x00908070},
    {"Snow", 0x00FAFAFF},
    {"SpringGreen", 0x007FFF00},
    {"SteelBlue", 0x00B48246},
    {"Tan", 0x008CB4D2},
    {"Teal", 0x00808000},
    {"Thistle", 0x00D8BFD8},
    {"Tomato", 0x004763FF},
    {"Turquoise", 0x00D0E040},
    {"Violet", 0x00EE82EE},
    {"Wheat", 0x00B3DEF5},
    {"White", 0x00FFFFFF},
    {"WhiteSmoke", 0x00F5F5F5},
    {"Yellow", 0x0000FFFF},
    {"YellowGreen", 0x0032CD9A},
};

// The module's single manager. qzxGetColorManager sets it and ReleaseColorManager clears it; it is
// null before first use, after release, and after a failed construction.
CColorManager* g_colorManager = nullptr;

// Installed through SetColorNameLookup. It creates the manager on demand and returns 0 when it
// cannot be made or the name is unknown. 0 is also Black's value, so the result alone does not
// tell an unknown name from Black.
uint32_t LookupColorName(const std::string& name)
{
    CColorManager* manager = qzxGetColorManager();
    return manager ? manager->LookupColor(name) : 0;
}

} // namespace

CColorManager::CColorManager() : CRteCollection(true, true, true)
{
    // Keys are the names in lower case, for example "AliceBlue" becomes "aliceblue". The object
    // keeps the original spelling as its text.
    for (const ColorRow& row : kColors)
    {
        auto* color = new CRteColor();
        color->SetText(row.name);
        color->SetColor(row.value);
        std::string key = row.name;
        for (char& c : key)
        {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // If InternalAdd throws, releasing drops the only reference to the new colour before the
        // exception leaves the constructor, so that colour is not leaked.
        try
        {
            InternalAdd(color, key);
        }
        catch (...)
        {
            color->Release();
            throw;
        }
        // The collection holds its own reference now.
        color->Release();
    }
}

void CColorManager::DeclarePrototypes(qzHPROTOLIST list, int32_t firstIndex)
{
    // Index layout for firstIndex = 100: Item by string is 100, Item by number is 101, and the
    // colours take 102, 103 and so on in collection order.
    m_nFirstIndex = firstIndex;
    QzvmRegisterClassEx(list, 1, "ColorManager", QZVM_NO_INDEX, "BaseKit.RteCollection");
    QzvmRegisterMethodFunction(list, QZMF_DEFAULT, "Item", firstIndex, QZVT_OBJECT, "RteColor", 1, 1, QZVT_STRING);
    QzvmRegisterMethodFunction(list, QZMF_DEFAULT, "Item", firstIndex + 1, QZVT_OBJECT, "RteColor", 1, 1, QZVT_LONG);
    int32_t index = firstIndex + 1;
    const uint32_t count = GetCount();
    // Positions start at 1. Each item from InternalGetItem comes back with a reference that is
    // released below, whether or not it is a colour.
    for (uint32_t position = 1; position <= count; ++position)
    {
        CRteObject* item = InternalGetItem(position);
        if (auto* color = dynamic_cast<CRteColor*>(item))
        {
            // A non-colour item takes no index, so index advances only for colours. The last index
            // is 101 + the number of colours when firstIndex is 100, or firstIndex + 1 when there
            // are none.
            ++index;
            QzvmRegisterProperty(list, 0, color->GetText().c_str(), -1, index, QZVT_OBJECT, "RteColor");
        }
        if (item)
        {
            item->Release();
        }
    }
    // The manager itself is the value scripts reach as Color.
    QzvmRegisterConstant(list, "Color", QZVT_OBJECT, "ColorManager", reinterpret_cast<intptr_t>(this));
    m_nLastIndex = index;
}

bool CColorManager::CanHandleCommand(uint16_t index)
{
    // With the initial values -1 and -2 no index can satisfy both bounds, so nothing is claimed
    // before DeclarePrototypes has run.
    return index >= m_nFirstIndex && index <= m_nLastIndex;
}

void CColorManager::HandleCommand(uint16_t index, qzHTHREAD thread, int32_t count, qzARGS* args)
{
    if (index == m_nFirstIndex || index == m_nFirstIndex + 1)
    {
        // Item: of the manager the script holds, this one when it holds none.
        auto* held = dynamic_cast<CRteCollection*>(RteObjectFromArg(QzvmGetArgObject(args, 1)));
        CRteCollection* collection = held ? held : this;
        if (index == m_nFirstIndex)
        {
            // The argument is read as a string and looked up as a key in the chosen collection.
            CBSArgs a(args, "s", thread, true, count);
            a.ReturnObject(collection->GetItem(std::string_view(a.Str(1))));
        }
        else
        {
            CBSArgs a(args, "l", thread, true, count);
            const int32_t number = a.Long(1);
            // Negative numbers are passed to GetItem as position 0 instead of wrapping to a large
            // unsigned value.
            a.ReturnObject(collection->GetItem(number < 0 ? 0u : static_cast<uint32_t>(number)));
        }
        return;
    }
    CBSArgs a(args, nullptr, thread, true, count);
    // The colour indices map back to positions: with firstIndex 100, index 102 becomes position 1,
    // the first colour. This inverts the numbering in DeclarePrototypes as long as every item in
    // the collection is a colour.
    CRteObject* item = InternalGetItem(static_cast<uint32_t>(index - m_nFirstIndex - 1));
    // A non-colour item is released and null is returned in its place, so a property declared as
    // RteColor never yields another type.
    if (item && !dynamic_cast<CRteColor*>(item))
    {
        item->Release();
        item = nullptr;
    }
    a.ReturnObject(item);
}

// Returns 0 when no item has that key or the item is not a colour. The looked-up reference is
// released in both cases.
uint32_t CColorManager::LookupColor(std::string_view name)
{
    CRteObject* item = InternalGetItem(name);
    uint32_t value = 0;
    if (auto* color = dynamic_cast<CRteColor*>(item))
    {
        value = color->GetColor();
    }
    if (item)
    {
        item->Release();
    }
    return value;
}

CColorManager* qzxGetColorManager()
{
    // Construction failure returns null and leaves the global null, so the next call tries again.
    // The handlers are installed only after a successful construction.
    if (!g_colorManager)
    {
        try
        {
            g_colorManager = new CColorManager();
        }
        catch (...)
        {
            return nullptr;
        }
        SetBindingFrontHandler(g_colorManager);
        SetColorNameLookup(&LookupColorName);
        // Registers ReleaseColorManager to run at module Term, so the instance created here is
        // released there.
        SetTermRelease(TermRelease::ColorManager, &ReleaseColorManager);
    }
    return g_colorManager;
}

void ReleaseColorManager()
{
    // The global is cleared and both hooks are removed before the final Release. Any lookup made
    // during or after the release sees no manager, instead of one being torn down.
    CColorManager* manager = g_colorManager;
    g_colorManager = nullptr;
    SetBindingFrontHandler(nullptr);
    SetColorNameLookup(nullptr);
    if (manager)
    {
        manager->Release();
    }
}
