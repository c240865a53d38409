// Configuration tables through every load, with an integer key, a text key and the monster-AI
// row class (whose short form is rewritten first); rows are then filled and read by field.
#include <exception>

#include "StartBoot/Utility/JsonU.h"
#include "fuzz_support.h"

namespace Quorvane {
struct FuzzSub {
    std::int32_t a = 0;
};
QUORV_JSON_RECORD(FuzzSub, a)
struct DRFuzzItem {
    std::int32_t m_nKey = 0;
    std::optional<std::string> m_sName;
    std::optional<std::vector<std::int32_t>> m_szIds;
    std::optional<std::vector<std::vector<float>>> m_szRates;
    float m_fRate = 1.5f;
    std::optional<FuzzSub> m_Sub;
    std::int64_t m_lWide = 0;
};
// The members are named again in QUORV_JSON_ROW below, so a new field has to be added to both
// lists.
QUORV_JSON_RECORD(DRFuzzItem, m_nKey, m_sName, m_szIds, m_szRates, m_fRate, m_Sub, m_lWide)
struct Skill {
    std::int32_t id = 0;
};
QUORV_JSON_RECORD(Skill, id)
struct DRCPNAI {
    std::int32_t m_nKey = 0;
    std::optional<std::vector<Skill>> m_szBossSkillModelList;
};
QUORV_JSON_RECORD(DRCPNAI, m_nKey, m_szBossSkillModelList)
}  // namespace Quorvane

QUORV_JSON_ROW(Quorvane::DRFuzzItem, "Quorvane.DRFuzzItem", m_nKey, m_sName, m_szIds, m_szRates, m_fRate, m_Sub, m_lWide)
QUORV_JSON_ROW(Quorvane::DRCPNAI, "Quorvane.DRCPNAI", m_nKey, m_szBossSkillModelList)

namespace {

template <class TKey, class TValue>
void Load(std::uint8_t which, const std::string& text) {
    JsonTable<TKey, TValue> table;
    try {
        // The low two bits choose the load and bit 2 the field name given to LoadMulU. For
        // example, 13 (binary 01101) gives 13 % 4 = 1 with bit 2 set, so LoadMulU gets "m_sName".
        switch (which % 4) {
            case 0: table = JsonU::Load<TKey, TValue>(text); break;
            case 1: table = JsonU::LoadMulU<TKey, TValue>(text, which & 4 ? "m_sName" : ""); break;
            case 2: table = JsonU::LoadU<TKey, TValue>(text); break;
            default: table = JsonU::LoadUNoErr<TKey, TValue>(text); break;
        }
    } catch (const std::exception&) {
        return;  // every load may pass an error on
    }
    std::size_t count = 0;
    for (const auto& [key, row] : table) {
        // Looks up each key that iteration yields, so a table whose lookup and iteration disagree
        // is caught. This loop is outside the try, unlike the load.
        FUZZ_CHECK(table.Contains(key), "a key of the table is not found");
        // DataAnalysis gets a copy, so the table stays unchanged while it is being iterated.
        TValue copy = row;
        JsonU::DataAnalysis(copy);
        (void)JsonU::GetValue(&copy, "m_nKey");
        ++count;
    }
    FUZZ_CHECK(count == table.size(), "the table's size is not its rows");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A static initialiser runs once per process, on the first input, so the name is registered
    // before the first table loads and not again for later inputs.
    static const bool registered = [] {
        JsonU::RegisterTypeName("Quorvane.FuzzSub");
        return true;
    }();
    (void)registered;
    std::string_view input = fuzz::Bytes(data, size);
    const std::uint8_t which = fuzz::TakeByte(input);
    const std::string text(input);
    // Bits 3 and 4 choose key and row, independently of the load: 13 >> 3 & 3 is 1, a text key
    // with DRFuzzItem. Both 2 and 3 fall to the default.
    switch (which >> 3 & 3) {
        case 0: Load<std::int32_t, Quorvane::DRFuzzItem>(which, text); break;
        case 1: Load<std::string, Quorvane::DRFuzzItem>(which, text); break;
        default: Load<std::int32_t, Quorvane::DRCPNAI>(which, text); break;
    }
    return 0;
}
