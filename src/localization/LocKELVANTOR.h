#pragma once
#include <memory>
#include <string>

#include "localization/LocalizationKel.h"

namespace localization {

// The service texts of this app: 27 languages and the three keys of the cross-promotion views.
// Created on first use of INS; init() first hands it the stored choice and the phone's language.
class LocKELVANTOR : public LocalizationKel {
  public:
    static constexpr const char* IDS_TR_NEW = "IDS_TR_NEW";
    static constexpr const char* IDS_TR_INSTALL = "IDS_TR_INSTALL";
    static constexpr const char* IDS_TR_MORE_GAMES = "IDS_TR_MORE_GAMES";

    // Where the choice is kept and what the phone's language is; the table itself is made on
    // first use. Called again after reset() only.
    static void init(std::shared_ptr<LocChoiceStore> store, std::shared_ptr<LocPhoneLanguage> phoneLanguage);
    static bool initialized();
    // The one table, created on first use. Throws "Call init method first" before init().
    static LocKELVANTOR& INS();
    static LocKELVANTOR& instance() { return INS(); }
    // Drops the table and what init() gave it (tests).
    static void reset();

    // Only INS() makes the table; any other construction throws "Instantiate with init() first".
    LocKELVANTOR();
};

}  // namespace localization
