/*
 * Exercises the in-memory configuration model: records go into a module's product collection and
 * are then looked up by text, by priority and by their marks. The fixture owns the module, and its
 * tests keep the raw pointers of the records they add, to see which marks a query has changed.
 * Several results depend on the order in which the collection lists its records, which follows the
 * hash buckets of the keys and not the order of adding. The remaining tests cover lists split at
 * colons, name lookups, the shared instance and the creation of objects by class name.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/discovery_module.h"
#include "config/runtime_class.h"

namespace {

using LDDM::CDiscoveryModule;
using LDDM::COID;
using LDDM::CProducts;

// Tests fill this by position, so reordering or inserting fields changes the meaning of the brace
// lists below. A field left out takes its default: {"same", "1.1"} is enabled and checked, but not
// found.
struct Family {
    std::string key;
    std::string id;
    bool enabled = true;
    bool checked = true;
    bool found = false;
    int priority = 0;
    bool defChecked = false;
};

// A module whose product collection holds `families`, added in order.
class ModelFixture : public ::testing::Test {
protected:
    COID* AddFamily(const Family& family) {
        auto record = std::make_unique<COID>(&model);
        record->m_strKey = family.key;
        record->m_strID = family.id;
        record->m_bEnabled = family.enabled;
        record->m_bChecked = family.checked;
        record->m_bFound = family.found;
        record->m_nPriority = family.priority;
        record->m_bDefChecked = family.defChecked;
        // The address has to be taken before the move, which leaves `record` null. The collection
        // owns the record from then on, so a test must not delete what it gets back.
        COID* raw = record.get();
        products().Add(std::move(record));
        return raw;
    }
    CProducts& products() { return *model.GetProducts(); }
    std::vector<std::string> EnumeratedKeys() {
        std::vector<COID*> records;
        products().GetAll(records);
        std::vector<std::string> keys;
        for (const COID* record : records) keys.push_back(record->m_strKey);
        return keys;
    }

    CDiscoveryModule model;
};

TEST_F(ModelFixture, FindInTextTakesTheFirstMatchInEnumerationOrder) {
    // Buckets: "a" and "r" 12 ("r" newer, so first), "b" 13, "c" 14.
    COID* a = AddFamily({"a", "1.2.3", true, true, true});
    COID* r = AddFamily({"r", "9.9", true, true, true});
    COID* b = AddFamily({"b", "1.2", true, true, true});
    COID* off = AddFamily({"c", "1.2.3", true, false, true});
    // The marks examined below depend on this order, so a different one ends the test here.
    ASSERT_EQ(EnumeratedKeys(), (std::vector<std::string>{"r", "a", "b", "c"}));

    // Both "1.2.3" and "1.2" occur in the text, so the order decides: "r" is tried and fails, "a"
    // matches, and the search ends before it reaches "b".
    EXPECT_EQ(products().FindInText("1.3.6.1.2.3.4"), a);
    EXPECT_FALSE(r->m_bFound) << "examined before the match: loses its mark";
    EXPECT_TRUE(a->m_bFound) << "the match itself is not changed";
    EXPECT_TRUE(b->m_bFound) << "after the match: not examined";
    EXPECT_TRUE(off->m_bFound) << "unchecked records are skipped";
}

TEST_F(ModelFixture, FindInTextWithoutMatchClearsEveryCheckedRecord) {
    COID* checked = AddFamily({"k1", "7.7", true, true, true});
    COID* disabled = AddFamily({"k2", "7.7", false, true, true});
    // No ID occurs in the text, so the search runs to the end. The disabled record is checked too,
    // but it is passed over and keeps its mark.
    EXPECT_EQ(products().FindInText("1.2.3"), nullptr);
    EXPECT_FALSE(checked->m_bFound);
    EXPECT_TRUE(disabled->m_bFound);
}

TEST_F(ModelFixture, FindInTextWithNoCheckedFamilyChangesNothing) {
    COID* unchecked = AddFamily({"k1", "1.2", true, false, true});
    EXPECT_FALSE(products().IsAnyChecked());
    // The text equals the record's ID, so the missing check is what prevents a match.
    EXPECT_EQ(products().FindInText("1.2"), nullptr);
    EXPECT_TRUE(unchecked->m_bFound);
}

TEST_F(ModelFixture, FindInTextMatchesOnlyAtCharacterBoundaries) {
    // "\xac" is the last byte of "\xe2\x82\xac" (the euro sign).
    AddFamily({"k", "\xac", true, true});
    // A plain byte search would find "\xac" at the end of the text, in the middle of a character.
    EXPECT_EQ(products().FindInText("price \xe2\x82\xac"), nullptr);
    AddFamily({"k2", "\xe2\x82\xac", true, true});
    EXPECT_NE(products().FindInText("price \xe2\x82\xac"), nullptr);
}

TEST_F(ModelFixture, FindByPrioritySkipsDisabledRecords) {
    AddFamily({"one", "1", true, true, false, 1});
    AddFamily({"two", "2", true, true, false, 2});
    AddFamily({"zero-off", "0", false, true, false, 0});
    // The one record with priority 0 is disabled, so the answer is null.
    EXPECT_EQ(products().FindByPriority(0), nullptr);
    ASSERT_NE(products().FindByPriority(2), nullptr);
    EXPECT_EQ(products().FindByPriority(2)->m_strKey, "two");
}

TEST_F(ModelFixture, CheckedAndFoundQueriesLookAtEnabledRecordsOnly) {
    COID* disabled = AddFamily({"d", "1", false, true, true});
    EXPECT_FALSE(products().IsAnyChecked());
    EXPECT_FALSE(products().IsAnyCheckedFound());
    COID* enabled = AddFamily({"e", "2", true, true, false});
    EXPECT_TRUE(products().IsAnyChecked());
    // The marks have to meet in one enabled record. Here one record is found but disabled, and the
    // other is enabled and checked but not found.
    EXPECT_FALSE(products().IsAnyCheckedFound());
    enabled->m_bFound = true;
    EXPECT_TRUE(products().IsAnyCheckedFound());
    (void)disabled;
}

TEST_F(ModelFixture, ApplyDefaultChecksChecksButNeverUnchecks) {
    COID* keepsCheck = AddFamily({"a", "1", true, true, false, 0, false});
    COID* getsCheck = AddFamily({"b", "2", true, false, false, 1, true});
    COID* disabled = AddFamily({"c", "3", false, false, false, 2, true});
    // "a" has no default check and keeps the check it had, "b" gains one, and "c" stays unchecked
    // because it is disabled, although its default is set.
    products().ApplyDefaultChecks();
    EXPECT_TRUE(keepsCheck->m_bChecked);
    EXPECT_TRUE(getsCheck->m_bChecked);
    EXPECT_FALSE(disabled->m_bChecked);
}

TEST_F(ModelFixture, ARecordAddedTwiceUnderOneKeyIsListedOnceButCounted) {
    AddFamily({"same", "1.1"});
    COID* newer = AddFamily({"same", "2.2"});
    // The count goes up with each record added, even when the new one takes over a key, so it can
    // be larger than the number of records listed: 2 against 1 here.
    EXPECT_EQ(products().m_nCount, 2);
    std::vector<COID*> records;
    products().GetAll(records);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], newer);
    EXPECT_EQ(products().m_mapByID.size(), 2u) << "both stay reachable by their identification text";
}

TEST_F(ModelFixture, ARecordWithAPresentIdReplacesTheOlderInTheIdMapOnly) {
    COID* older = AddFamily({"k1", "1.1"});
    COID* newer = AddFamily({"k2", "1.1"});
    // The two maps are updated independently. "1.1" now leads to the newer record, while "k1" and
    // "k2" each keep their own, and since the listing goes by key it still shows both.
    EXPECT_EQ(*products().m_mapByID.Find("1.1"), newer);
    EXPECT_EQ(*products().m_mapByKey.Find("k1"), older);
    EXPECT_EQ(EnumeratedKeys().size(), 2u);
    products().RemoveAll();
    EXPECT_EQ(products().m_nCount, 0);
    EXPECT_TRUE(EnumeratedKeys().empty());
    products().Add(nullptr);
    EXPECT_EQ(products().m_nCount, 0);
}

TEST_F(ModelFixture, GetResIDPrefersTheFamilyThenTheModule) {
    model.GetGenericResIDs().SetAt("HELP", 185);
    model.GetGenericResIDs().SetAt("FIND", 1);
    COID* record = AddFamily({"k", "1"});
    record->SetSpecificResID("FIND", 181);
    // "FIND" is set in both places, and the record's own 181 wins over the module's 1. "HELP" is
    // known to the module only, and a name found in neither place gives -1.
    EXPECT_EQ(record->GetResID("FIND"), 181);
    EXPECT_EQ(record->GetResID("HELP"), 185);
    EXPECT_EQ(record->GetResID("NONE"), -1);
    // Without a module there are no generic numbers to fall back on.
    const COID orphan;
    EXPECT_EQ(orphan.GetResID("HELP"), -1);
}

TEST(ModelLists, SplittingAtColonsKeepsEmptyPieces) {
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    // A text with n colons gives n + 1 pieces, so "WIA::TWAIN" gives three and the empty text
    // gives one empty piece, not an empty list.
    const std::vector<Case> cases = {
        {"WIA", {"WIA"}}, {"WIA:TWAIN", {"WIA", "TWAIN"}}, {"WIA::TWAIN", {"WIA", "", "TWAIN"}}, {"", {""}},
        {":", {"", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        COID record;
        record.SetDriverTypes(c.text);
        record.SetSupportedDriversResIDs(c.text);
        EXPECT_EQ(record.m_arrDriverTypes, c.pieces);
        EXPECT_EQ(record.m_arrSupportedDriversResIDs, c.pieces);
    }
    COID record;
    record.SetDriverTypes("a");
    record.SetDriverTypes("b:c");
    EXPECT_EQ(record.m_arrDriverTypes, (std::vector<std::string>{"a", "b", "c"})) << "pieces are appended";
}

TEST(ModelLookups, AbsentEntriesGiveEmptyAndMinusOne) {
    CDiscoveryModule model;
    model.GetChecks().SetAt("SNMP", "v1:v2:v3");
    model.GetGenericResIDs().SetAt("BLOWFISH", 224);
    EXPECT_EQ(model.GetCheck("SNMP"), "v1:v2:v3");
    EXPECT_EQ(model.GetCheck("snmp"), "");
    EXPECT_EQ(model.GetGenericResIDs().Lookup("BLOWFISH"), 224);
    EXPECT_EQ(model.GetGenericResIDs().Lookup("HELP"), -1);

    LDDM::CKey key;
    key.m_strName = "BLOWFISH";
    // The number is both returned and stored in the key that was passed in.
    EXPECT_EQ(model.GetGenericResIDs().Resolve(key), 224);
    EXPECT_EQ(key.m_nID, 224);

    std::vector<std::unique_ptr<LDDM::CKey>> keys;
    model.GetGenericResIDs().GetAll(keys);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0]->m_strName, "BLOWFISH");
    // The vector keeps its length and the released slot becomes null, which is why keys[0] can
    // still be read afterwards.
    EXPECT_EQ(model.GetGenericResIDs().FreeAll(keys), 1u);
    EXPECT_EQ(keys[0], nullptr);
}

TEST(ModelInstance, IsSharedAndTheClassesAreRegisteredByName) {
    CDiscoveryModule* instance = CDiscoveryModule::GetInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(CDiscoveryModule::GetInstance(), instance);
    ASSERT_NE(instance->GetProducts(), nullptr);
    EXPECT_EQ(instance->GetProducts()->m_pModule, instance);

    for (const char* name : {"CChecks", "CDiscoveryModule", "COID", "CProducts", "CResIDs"}) {
        SCOPED_TRACE(name);
        const LDDM::CRuntimeClass* runtimeClass = LDDM::FindRuntimeClass(name);
        ASSERT_NE(runtimeClass, nullptr);
        EXPECT_EQ(runtimeClass->m_wSchema, 1);
        auto object = LDDM::CreateObjectByName(name);
        ASSERT_NE(object, nullptr);
        // The created object has to report the very descriptor found under the name, compared by
        // address.
        EXPECT_EQ(object->GetRuntimeClass(), runtimeClass);
    }
    // CKey is a class of the model but is not registered, and names are matched with their case,
    // so "coid" does not find COID.
    EXPECT_EQ(LDDM::FindRuntimeClass("CKey"), nullptr);
    EXPECT_EQ(LDDM::FindRuntimeClass("coid"), nullptr);
}

}  // namespace
