/*
 * Pins down what happens to each address the legal page's view asks to navigate to.
 * decideNavigation gets the requested address, whether it is for the main frame, and the
 * document's own address, and answers allow, openOutside or block. The table covers one document
 * on a local port, a separate test covers default ports, and the last one checks the fixed texts
 * of the document types.
 */
#include "app/legal/navigation_policy.h"
#include "app/legal/legal_document.h"

#include <gtest/gtest.h>

namespace solvane::app {
namespace {

using Decision = NavigationDecision;

struct PolicyRow {
  const char* name;
  const char* requested;
  bool mainFrame;
  Decision expected;
};

const QUrl kDocument("http://127.0.0.1:8765/privacy/");

class NavigationPolicy : public ::testing::TestWithParam<PolicyRow> {};

TEST_P(NavigationPolicy, KeepsThePageOnItsDocument) {
  const PolicyRow& row = GetParam();
  EXPECT_EQ(decideNavigation(QUrl(row.requested), row.mainFrame, kDocument), row.expected);
}

// Only the document's own address may load in the main frame, compared after dot segments are
// resolved: /x/../privacy/ becomes /privacy/. A different query, fragment or path goes outside
// even on the same origin. Outside means web addresses with a host, mail and phone; other schemes
// are blocked. In a subframe even the document's own address is blocked.
INSTANTIATE_TEST_SUITE_P(
    Requests, NavigationPolicy,
    ::testing::Values(
        PolicyRow{"ownAddress", "http://127.0.0.1:8765/privacy/", true, Decision::allow},
        PolicyRow{"ownAddressDotSegment", "http://127.0.0.1:8765/x/../privacy/", true,
                  Decision::allow},
        PolicyRow{"ownAddressOtherQuery", "http://127.0.0.1:8765/privacy/?a=1", true,
                  Decision::openOutside},
        PolicyRow{"ownAddressFragment", "http://127.0.0.1:8765/privacy/#top", true,
                  Decision::openOutside},
        PolicyRow{"sameOriginOtherPath", "http://127.0.0.1:8765/terms/", true,
                  Decision::openOutside},
        PolicyRow{"outsideSite", "https://www.example.com/", true, Decision::openOutside},
        PolicyRow{"mail", "mailto:support@example.com", true, Decision::openOutside},
        PolicyRow{"phone", "tel:+8610000000", true, Decision::openOutside},
        PolicyRow{"localFile", "file:///etc/passwd", true, Decision::block},
        PolicyRow{"customScheme", "solvane-test://open", true, Decision::block},
        PolicyRow{"script", "javascript:alert(1)", true, Decision::block},
        PolicyRow{"data", "data:text/html,<b>x</b>", true, Decision::block},
        PolicyRow{"httpWithoutHost", "http:relative", true, Decision::block},
        PolicyRow{"frameOutside", "https://www.example.com/embed", false, Decision::block},
        PolicyRow{"frameOwnAddress", "http://127.0.0.1:8765/privacy/", false, Decision::block},
        PolicyRow{"frameBlank", "about:blank", false, Decision::block}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(NavigationPolicyPorts, AnExplicitDefaultPortIsTheSameAddress) {
  // The two spellings differ in the case of the host and in the port, and 443 is what https uses
  // when none is given. Port 8443 makes it another address, which is opened outside rather than
  // blocked.
  const QUrl document("https://Lesson.Example.cn:443/terms/");
  EXPECT_EQ(decideNavigation(QUrl("https://lesson.example.cn/terms/"), true, document),
            Decision::allow);
  EXPECT_EQ(decideNavigation(QUrl("https://lesson.example.cn:8443/terms/"), true, document),
            Decision::openOutside);
}

TEST(LegalDocument, TitlesAddressesAndTextForms) {
  EXPECT_EQ(toString(LegalDocumentType::privacyPolicy), "LegalDocumentType.privacyPolicy");
  EXPECT_EQ(toString(LegalDocumentType::termsOfService), "LegalDocumentType.termsOfService");
  EXPECT_EQ(legalDocumentTitle(LegalDocumentType::privacyPolicy), "隐私政策");
  EXPECT_EQ(legalDocumentTitle(LegalDocumentType::termsOfService), "用户协议");
}

}  // namespace
}  // namespace solvane::app
