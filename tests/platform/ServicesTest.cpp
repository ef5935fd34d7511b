/*
 * Tests the platform services and their desktop versions: links, pictures, device facts, ads,
 * identifiers, rating, the plugin, digests, network notices and stores. Fakes take the place of
 * HTTP, codecs, presenters and link opening, and record what reached them. Where an event goes
 * through the runtime's loop, a test acts, checks that nothing has come yet, moves the virtual
 * clock if there is a delay, and then turns the loop. Persistence is shown by destroying a service
 * and building another over the same temporary folder.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <thread>

#include "LoopDriver.h"
#include "support/TempDir.h"
#include "runtime/Log.h"
#include "runtime/Reset.h"
#include "platform/native/AdIdService.h"
#include "platform/native/AdService.h"
#include "platform/Device.h"
#include "platform/Digest.h"
#include "platform/LinkOpener.h"
#include "platform/native/NativeExtension.h"
#include "platform/NetworkMonitor.h"
#include "platform/Picture.h"
#include "platform/native/RatingService.h"
#include "support/FakeHttp.h"
#include "support/RecordingLinkOpener.h"
#include "support/ScriptedAdService.h"
#include "host/desktop/DesktopAdIdService.h"
#include "host/desktop/DesktopSystem.h"
#include "platform/Host.h"
#include "platform/Platform.h"
#include "host/desktop/DesktopAdService.h"
#include "host/desktop/DesktopNativeExtension.h"
#include "host/desktop/DesktopRatingService.h"
#include "support/RecordingAdPresenter.h"
#include "support/ScriptedRatingService.h"

using namespace rt;

TEST(Links, OnlyWebAndStoreLinksOpen) {
    RecordingLinkOpener links;
    LogCapture logs;
    // The upper-case HTTPS address is in the list because schemes are compared without regard to
    // case.
    for (const char* ok : {"https://play.google.com/store/apps/details?id=com.x.y", "http://example.com/a",
                           "market://details?id=com.x.y", "itms-apps://itunes.apple.com/app/id1459032716", "HTTPS://X.COM/"})
        EXPECT_TRUE(links.open(ok)) << ok;
    // Besides foreign schemes, the list has text without a scheme, a command-line option, a web
    // address with a space in it and one with an empty host. A permitted scheme alone is therefore
    // not enough to open a link.
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "JavaScript:alert(1)", "data:text/html,x", "",
                            "/usr/bin/xterm", "-e foo", "https://a.com/ b", "https:///etc", "intent://x", "sms:123"})
        EXPECT_FALSE(links.open(bad)) << bad;
    EXPECT_EQ(links.opened.size(), 5u);
    // One line for each of the 11 refused links, and none for the 5 that opened.
    EXPECT_EQ(logs.count("[services] link refused"), 11u);
    EXPECT_TRUE(logs.contains("scheme \"file\""));
    EXPECT_TRUE(logs.contains("scheme \"javascript\""));
}

TEST(Picture, PngEncoderWritesAValidFile) {
    Picture p{3, 2, {}};
    // Every pixel gets different bytes, alpha included, so swapped channels, pixels or rows would
    // show in the comparison below.
    for (int i = 0; i < 6; ++i) p.rgba.insert(p.rgba.end(), {uint8_t(i * 40), uint8_t(255 - i), 7, uint8_t(i * 50)});
    auto png = encodePng(p);
    ASSERT_TRUE(png);
    const std::vector<uint8_t>& b = *png;
    ASSERT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 8), (std::vector<uint8_t>{0x89, 'P', 'N', 'G', 13, 10, 26, 10}));
    // walk the chunks, check every CRC, inflate IDAT back to the rows
    size_t at = 8;
    std::vector<std::string> types;
    std::vector<uint8_t> idat;
    // A chunk takes 12 bytes besides its data: 4 of length, 4 of type and 4 of CRC. The loop needs
    // at least that much left to read a header.
    while (at + 12 <= b.size()) {
        // PNG stores its numbers with the highest byte first.
        uint32_t len = uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
        std::string type(b.begin() + long(at) + 4, b.begin() + long(at) + 8);
        uint32_t crc = uint32_t(b[at + 8 + len]) << 24 | uint32_t(b[at + 9 + len]) << 16 | uint32_t(b[at + 10 + len]) << 8 | b[at + 11 + len];
        // The CRC covers the type and the data but not the length field, so it starts at at + 4
        // and runs over len + 4 bytes.
        EXPECT_EQ(crc, crc32(0, b.data() + at + 4, len + 4)) << type;
        // A PNG may split its compressed data over several IDAT chunks that form one zlib stream,
        // so they are joined before inflating.
        if (type == "IDAT") idat.insert(idat.end(), b.begin() + long(at) + 8, b.begin() + long(at) + 8 + len);
        types.push_back(type);
        at += 12 + len;
    }
    // Ending exactly at the size shows that no stray bytes follow the last chunk.
    EXPECT_EQ(at, b.size());
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // Each row is one filter byte and 3 pixels of 4 bytes, 13 in all, so two rows make 26 bytes.
    std::vector<uint8_t> rows(2 * (1 + 12));
    uLongf n = rows.size();
    ASSERT_EQ(uncompress(rows.data(), &n, idat.data(), uLong(idat.size())), Z_OK);
    ASSERT_EQ(n, rows.size());
    for (int y = 0; y < 2; ++y) {
        // Filter 0 leaves the row as it is, which is what allows the plain comparison with the
        // source pixels on the next line.
        EXPECT_EQ(rows[size_t(y) * 13], 0);
        EXPECT_TRUE(std::equal(rows.begin() + y * 13 + 1, rows.begin() + y * 13 + 13, p.rgba.begin() + y * 12));
    }
    // 2 x 2 pixels need 16 bytes. With 15 the encoder must give nothing, since it would otherwise
    // read past the end.
    EXPECT_FALSE(encodePng(Picture{2, 2, std::vector<uint8_t>(15)}));
}

namespace {
// Takes exactly four bytes as the RGBA of a single pixel and refuses any other length, so a test
// chooses success or failure by the size of its input.
struct FakeCodec : PictureCodec {
    std::optional<Picture> decode(const std::vector<uint8_t>& bytes) override {
        if (bytes.size() != 4) return std::nullopt;
        return Picture{1, 1, bytes};
    }
};
}  // namespace

TEST(Picture, LoaderDecodesLaterAndClosedLoadsStaySilent) {
    HttpClient http;
    FakeCodec codec;
    PictureLoader loader(http, codec);
    std::map<int, PictureResult> results;
    loader.decode({1, 2, 3, 4}, [&](const PictureResult& r) { results[0] = r; });
    loader.decode({1, 2}, [&](const PictureResult& r) { results[1] = r; });
    auto closed = loader.decode({9, 9, 9, 9}, [&](const PictureResult& r) { results[3] = r; });
    // Plain http to a host that is not loopback is refused by HttpClient, so this load fails
    // without a network and its error reaches the loader's callback.
    loader.load("http://example.com/images/uploads/icon.png", [&](const PictureResult& r) { results[2] = r; });
    loader.close(closed);
    EXPECT_TRUE(results.empty());
    // Waiting makes sure the decodes are finished, but their results still need a turn of the loop
    // to be delivered.
    loader.waitForDecodes();
    testloop::turn();
    // The size is checked before the indexing below, because operator[] on a map would add the
    // missing entries and hide a result that never came.
    ASSERT_EQ(results.size(), 3u);
    ASSERT_FALSE(results.count(3));
    EXPECT_TRUE(results[0].ok);
    EXPECT_EQ(results[0].picture.rgba, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_FALSE(results[1].ok);
    EXPECT_FALSE(results[2].ok);
    EXPECT_NE(results[2].error.find("refused"), std::string::npos);
    EXPECT_EQ(loader.openCount(), 0u);
}

TEST(Picture, LoaderFetchesThroughTheHttpItIsGiven) {
    FakeHttp http(false);
    FakeCodec codec;
    PictureLoader loader(http, codec);
    std::map<int, PictureResult> results;
    loader.load("https://promo.example/icon.png", [&](const PictureResult& r) { results[0] = r; });
    auto gone = loader.load("https://promo.example/other.png", [&](const PictureResult& r) { results[1] = r; });
    ASSERT_EQ(http.reqs.size(), 2u);
    EXPECT_EQ(http.reqs[0].url, "https://promo.example/icon.png");
    // Closing a load must also close the HTTP request under it, or the download would go on for
    // nobody.
    loader.close(gone);
    EXPECT_TRUE(http.reqs[1].closed);
    http.answer(0, std::string("\x01\x02\x03\x04"));
    testloop::turn();
    loader.waitForDecodes();
    testloop::turn();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].ok);
    EXPECT_EQ(results[0].picture.rgba, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(loader.openCount(), 0u);
}

namespace {
// Decodes on the worker; bytes that begin with "NO" are refused, "BAD" no picture, the rest a
// picture of 100 x 50 pixels.
struct FittingCodec : PictureCodec {
    // Gives no picture, so a loader that used the plain decode and ignored the fit would fail the
    // test.
    std::optional<Picture> decode(const std::vector<uint8_t>&) override { return std::nullopt; }
    std::optional<Picture> decodeFitted(const std::vector<uint8_t>& bytes, PictureFit fit, std::string* why) override {
        // Filling in why marks the bytes as refused for good. The "BAD" branch below leaves it
        // alone, and the loader reports that as an ordinary failure.
        if (bytes.size() >= 2 && bytes[0] == 'N' && bytes[1] == 'O') {
            *why = "refused: more than 256 scans";
            return std::nullopt;
        }
        if (bytes.size() >= 3 && std::string(bytes.begin(), bytes.begin() + 3) == "BAD") return std::nullopt;
        // Runs on whichever thread decodes, and compares it with the one that built the codec. The
        // test reads the flag after waitForDecodes(), when the worker has finished writing it.
        onLoop = std::this_thread::get_id() == loop;
        Picture p;
        p.width = 100, p.height = 50;
        p.rgba.assign(100 * 50 * 4, 9);
        return fitPicture(std::move(p), fit);
    }
    // Taken when the codec is constructed, which happens on the test's own thread, the one that
    // turns the loop.
    std::thread::id loop = std::this_thread::get_id();
    bool onLoop = true;
};
}  // namespace

TEST(Picture, DownloadsQueueFourAtATimeAndDecodesOffTheLoopAtTheirDrawnSize) {
    FakeHttp http(false);
    FittingCodec codec;
    LogCapture logs;
    PictureLoader loader(http, codec);
    std::vector<PictureResult> results;
    std::vector<PictureLoader::Id> ids;
    for (int i = 0; i < 7; ++i)
        ids.push_back(loader.load("https://promo.example/" + std::to_string(i) + ".png",
                                  [&](const PictureResult& r) { results.push_back(r); }, PictureLoader::MAX_DOWNLOAD_BYTES,
                                  PictureFit{20, 20}));
    // Loads 0 to 3 have started and 4 to 6 wait for a place.
    ASSERT_EQ(http.reqs.size(), 4u);
    EXPECT_EQ(loader.downloadsInFlight(), 4u);
    // a closed download frees its place, a closed waiting one never starts
    loader.close(ids[4]);
    // Load 4 was still waiting, so closing it sent nothing. Closing load 0 frees a place, and the
    // next one in line is 5, which makes the fifth request.
    loader.close(ids[0]);
    ASSERT_EQ(http.reqs.size(), 5u);
    EXPECT_EQ(http.reqs[4].url, "https://promo.example/5.png");
    http.answer(1, "BIG");
    http.answer(2, "NO");
    http.answer(3, "", false);
    // The three answers free places, and load 6, the last one waiting, starts as the sixth
    // request.
    EXPECT_EQ(http.reqs.size(), 6u);
    EXPECT_LE(loader.downloadsInFlight(), 4u);
    loader.waitForDecodes();
    EXPECT_EQ(results.size(), 1u) << "only the failed download, nothing decoded is delivered outside the loop";
    testloop::turn();
    // The failed download, the picture and the refused bytes. The closed loads 0 and 4 add
    // nothing, and 5 and 6 are still unanswered.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_FALSE(codec.onLoop);
    int pictures = 0;
    for (auto& r : results)
        if (r.ok) {
            ++pictures;
            // The decoded 100 x 50 picture arrives already fitted to 20 x 20, so the full size
            // never reaches the callback.
            EXPECT_EQ(r.picture.width, 20);
            EXPECT_EQ(r.picture.height, 20);
        }
    EXPECT_EQ(pictures, 1);
    bool logged = false;
    for (auto& l : logs.lines()) logged |= l == "[pictures] refused: more than 256 scans";
    EXPECT_TRUE(logged);
}

// Only what the same address would send again is a refusal; a transfer that failed may succeed later.
TEST(Picture, ARefusalIsToldFromAFailedTransfer) {
    FakeHttp http(false);
    FittingCodec codec;
    PictureLoader loader(http, codec);
    struct Case {
        const char* what;
        rt::HttpResponse answer;
        bool ok, refused;
    };
    // Builds a whole response, because the tooLarge flag and the error text are what some of these
    // cases turn on.
    auto answer = [](bool ok, std::string body, bool tooLarge = false, std::string error = "") {
        rt::HttpResponse r;
        r.ok = ok, r.status = ok ? 200 : 0, r.body = std::move(body), r.tooLarge = tooLarge, r.error = std::move(error);
        return r;
    };
    // A refusal can come from three places: the codec's reason, the tooLarge flag, or an HTTP
    // error that says the address was refused. The last two cases fail without any of these, so
    // refused must stay false.
    std::vector<Case> cases = {
        {"a picture", answer(true, "BIG"), true, false},
        {"past a work bound", answer(true, "NO"), false, true},
        {"past the body limit", answer(false, "", true, "answer longer than 4194304 bytes"), false, true},
        {"an address refused", answer(false, "", false, "refused: plain http to a host that is not loopback"), false, true},
        // a server's error page in place of the picture, say, which may be the picture later
        {"no picture", answer(true, "BAD"), false, false},
        {"no connection", answer(false, "", false, "Couldn't connect to server"), false, false},
    };
    for (auto& c : cases) {
        std::optional<PictureResult> got;
        loader.load("https://promo.example/icon.png", [&](const PictureResult& r) { got = r; });
        http.reqs.back().closed = true;
        // Calling the stored callback hands the loader the prepared response with all its fields.
        http.reqs.back().done(c.answer);
        loader.waitForDecodes();
        testloop::turn();
        ASSERT_TRUE(got) << c.what;
        EXPECT_EQ(got->ok, c.ok) << c.what;
        EXPECT_EQ(got->refused, c.refused) << c.what;
    }
}

TEST(Device, PlatformLanguageAndCapabilities) {
    // The major and minor numbers are kept and the rest of the kernel release is dropped; a text
    // without numbers leaves the bare name.
    EXPECT_EQ(desktop::linuxPlatformVersion("6.1.0-18-amd64"), "LNX 6.1");
    EXPECT_EQ(desktop::linuxPlatformVersion("5.15"), "LNX 5.15");
    EXPECT_EQ(desktop::linuxPlatformVersion("weird"), "LNX");
    auto d = host::device("com.frostlane.cupcakeshop");
    EXPECT_EQ(d.osCode(), "LNX");
    EXPECT_EQ(d.manufacturer.find("Android"), std::string::npos);
    EXPECT_EQ(d.manufacturer.find("iOS"), std::string::npos);
    d.screenWidthPx = 800;
    d.screenHeightPx = 480;
    d.dpi = 160;
    // The diagonal is sqrt(800 * 800 + 480 * 480) = about 933 pixels, and 933 / 160 dpi gives 5.83
    // inches.
    EXPECT_NEAR(d.screenInches(), 5.83, 0.01);
    EXPECT_FALSE(d.isTablet());
    // The override wins over the answer worked out from the screen, which was not a tablet a line
    // earlier.
    d.tabletOverride = true;
    EXPECT_TRUE(d.isTablet());
    // The environment belongs to the whole process, so LANG is remembered here and put back at the
    // end for the tests that follow. LC_ALL and LC_MESSAGES take precedence over LANG and have to
    // be out of the way first.
    std::string old = std::getenv("LANG") ? std::getenv("LANG") : "";
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "es_ES.UTF-8", 1);
    EXPECT_EQ(desktop::localeLanguage(), "es_ES.UTF-8");
    ::setenv("LC_MESSAGES", "C.UTF-8", 1);
    // LC_MESSAGES overrides the Spanish LANG, and the C locale names no language, so the answer
    // falls back to English.
    EXPECT_EQ(desktop::localeLanguage(), "en");
    ::unsetenv("LC_MESSAGES");
    old.empty() ? (void)::unsetenv("LANG") : (void)::setenv("LANG", old.c_str(), 1);
}

TEST(DesktopAds, FillFailuresLatencyAndPresenter) {
    testloop::reset();
    Device device;
    device.screenWidthPx = 1280;
    device.screenHeightPx = 768;
    RecordingAdPresenter presenter;
    // In order: ads enabled, half of the loads filled, 300 ms of latency, and every third load
    // failing.
    DesktopAdSettings cfg{true, 0.5, 300, 3};
    DesktopAdService ads(cfg, device, &presenter);
    auto inter = ads.createInterstitial();
    inter->setAdUnitId("ca-app-pub-0000000000000000/1000000002");
    std::vector<std::string> ev;
    inter->events.loaded = [&] { ev.push_back("loaded"); };
    inter->events.error = [&](int c) { ev.push_back("error " + std::to_string(c)); };
    inter->events.opened = [&] { ev.push_back("opened"); };
    inter->events.closed = [&] { ev.push_back("closed"); };
    // loads 1..4 at fill 0.5, failEvery 3: no fill, fill, network error, fill
    std::vector<std::string> answers;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(inter->load(AdRequestBuilder().setMaxAdContentRating("G").build()));
        testloop::turn();
        EXPECT_TRUE(ev.empty());  // not before the latency
        testloop::advance(300);
        testloop::turn();
        ASSERT_EQ(ev.size(), 1u);
        answers.push_back(ev[0]);
        ev.clear();
    }
    // Code 3 stands for no fill and 2 for the network error. With these settings the sequence is
    // fixed and not random, so it can be compared as a whole.
    EXPECT_EQ(answers, (std::vector<std::string>{"error 3", "loaded", "error 2", "loaded"}));
    ASSERT_TRUE(inter->isLoaded());
    ASSERT_TRUE(inter->show());
    // Showing uses up the loaded ad; another show needs another load.
    EXPECT_FALSE(inter->isLoaded());
    EXPECT_TRUE(presenter.interstitialShown);
    EXPECT_TRUE(ev.empty());
    testloop::turn();
    EXPECT_EQ(ev, (std::vector<std::string>{"opened"}));
    // The presenter's close is queued like the other events, so the count stays at 1 until the
    // next turn.
    presenter.closeInterstitial();
    EXPECT_EQ(ev.size(), 1u);
    testloop::turn();
    EXPECT_EQ(ev, (std::vector<std::string>{"opened", "closed"}));

    auto banner = ads.createBannerView();
    banner->setSmartBannerSize();
    banner->setAdUnitId("ca-app-pub-0000000000000000/1000000001");
    int bannerLoaded = 0;
    banner->events.loaded = [&] { ++bannerLoaded; };
    // The load counter is shared by the service's ads and goes on from the interstitial's four, so
    // the banner may need several tries before a fill. The bound stops the loop if none comes.
    for (int i = 0; i < 4 && !bannerLoaded; ++i) {  // loads 5 to 7 fall on no-fill or failure
        banner->load(AdRequest{});
        banner->setPlacement(BannerEdge::Bottom);
        banner->show();
        testloop::advance(300);
        testloop::turn();
    }
    ASSERT_EQ(bannerLoaded, 1);
    EXPECT_EQ(banner->heightPx(), 90);
    EXPECT_TRUE(presenter.bannerShown);
    // At the bottom edge of a 768 pixel screen, the 90 pixel banner starts at 768 - 90 = 678 and
    // spans the full width.
    EXPECT_EQ(presenter.bannerRect, (PixelRect{0, 768 - 90, 1280, 90}));
    banner->hide();
    EXPECT_FALSE(presenter.bannerShown);
    // Hiding keeps the loaded banner, so it shows again without another load. After destroy() it
    // has no height left.
    banner->show();
    EXPECT_TRUE(presenter.bannerShown);
    banner->destroy();
    EXPECT_FALSE(presenter.bannerShown);
    EXPECT_EQ(banner->heightPx(), 0);

    auto bad = ads.createInterstitial();
    bad->setAdUnitId("not-a-unit");
    int code = -1;
    bad->events.error = [&](int c) { code = c; };
    // A malformed unit id is reported through the error event after the usual latency, so callers
    // handle it in the same place as other failures.
    bad->load(AdRequest{});
    testloop::advance(300);
    testloop::turn();
    EXPECT_EQ(code, AD_ERROR_INVALID_REQUEST);

    DesktopAdService off(DesktopAdSettings{false, 1, 0, 0}, device, nullptr);
    EXPECT_FALSE(off.isSupported());
    // A service that is switched off hands out null, so callers have to check before they set any
    // events.
    EXPECT_EQ(off.createInterstitial(), nullptr);
}

TEST(ScriptedAds, EventsComeLaterAndRequestsAreRecorded) {
    testloop::reset();
    ScriptedAdService ads;
    ads.defaultAnswer = ScriptedAdService::Answer::fill();
    auto inter = ads.createInterstitial();
    int loaded = 0, opened = 0, closed = 0;
    inter->events.loaded = [&] { ++loaded; };
    inter->events.opened = [&] { ++opened; };
    inter->events.closed = [&] { ++closed; };
    ASSERT_TRUE(inter->load(AdRequestBuilder().tagForUnderAgeOfConsent(true).addTestDevice("A").addTestDevice("B").build()));
    EXPECT_EQ(loaded, 0);
    testloop::turn();
    EXPECT_EQ(loaded, 1);
    // The service keeps a record of the objects it creates, through which the test reads the
    // requests and fires events on the ad's behalf.
    auto& rec = *ads.createdInterstitials[0];
    // The two audience flags are independent: setting one must not set the other.
    EXPECT_TRUE(rec.requests[0].underAgeOfConsent);
    EXPECT_FALSE(rec.requests[0].childDirected);
    EXPECT_EQ(rec.requests[0].testDevices, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(inter->show());
    rec.fireClosed();
    EXPECT_EQ(opened + closed, 0);
    testloop::turn();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 1);
    rec.answer = ScriptedAdService::Answer::refuse();
    // A refused load is told by the return value at once, unlike a load that fails later through
    // an event.
    EXPECT_FALSE(inter->load(AdRequest{}));
    // an event for an object already released is dropped
    rec.fireOpened();
    // The opened event is already queued. Dropping both the service's record and the test's handle
    // leaves nobody to receive it when the loop turns, and rec must not be used after this line.
    ads.createdInterstitials.clear();
    inter.reset();
    testloop::turn();
    EXPECT_EQ(opened, 1);
}

TEST(AdId, DesktopKeepsOneRandomIdentifier) {
    testloop::reset();
    TempDir dir;
    Files files(FolderRoots::under(dir.path()));
    std::string first;
    {
        DesktopAdIdService svc(files, true);
        svc.initialise();
        bool limit = false;
        svc.onCompletion = [&](const std::string& id, bool l) { first = id, limit = l; };
        svc.requestIdentifier();
        EXPECT_TRUE(first.empty());
        testloop::turn();
        // The identifier is checked after the turn, because requestIdentifier() answers through
        // the loop even though nothing has to be fetched.
        EXPECT_TRUE(isUuid(first));
        // In the 8-4-4-4-12 form, index 14 is the first digit of the third group, which holds the
        // UUID version; 4 means random.
        EXPECT_EQ(first[14], '4');
        // The flag given to the constructor comes back unchanged with the identifier.
        EXPECT_TRUE(limit);
    }
    DesktopAdIdService again(files, false);
    // A second service over the same files must find the stored identifier instead of making one.
    EXPECT_EQ(again.identifier(), first);
    // a damaged file gives a new identifier, not the damage
    std::ofstream(dir.path() / "app" / DesktopAdIdService::FILE_NAME) << "garbage";
    DesktopAdIdService fresh(files, false);
    EXPECT_TRUE(isUuid(fresh.identifier()));
    EXPECT_NE(fresh.identifier(), first);
}

TEST(Rating, DesktopCountsAndRemembersAnswers) {
    testloop::reset();
    TempDir dir;
    // The clock handed to the service reads this variable by reference, so the test moves time by
    // changing it.
    int64_t day = 20000;
    auto links = std::make_shared<RecordingLinkOpener>();
    RecordingRatingPresenter presenter;
    std::vector<std::string> ev;
    {
        // The stores and the service end with this block, so the second service below can know the
        // counts and the answer only from the folder.
        Stores stores(dir.path());
        DesktopRatingService rating(true, stores, links, &presenter, "com.frostlane.cupcakeshop", [&] { return day; });
        rating.events.dialogShown = [&] { ev.push_back("shown"); };
        rating.events.laterChosen = [&] { ev.push_back("later"); };
        rating.events.rateChosen = [&] { ev.push_back("rate"); };
        rating.setLaunchesUntilPrompt(2);
        rating.setSignificantEventsUntilPrompt(1);
        // A value of -1 switches the condition on days off, leaving launches and significant
        // events to decide.
        rating.setDaysUntilPrompt(-1);
        rating.setTimeBeforeReminding(1);
        rating.setDialogTitle("RATE US");
        rating.reportLaunch();
        rating.reportSignificantEvent();
        EXPECT_FALSE(rating.conditionsMet());
        rating.reportLaunch();
        EXPECT_TRUE(rating.conditionsMet());
        rating.showRatingDialog();
        EXPECT_EQ(presenter.texts.title, "RATE US");
        presenter.choose(RatingChoice::Later);
        // Choosing Later holds the prompt back until the reminder day: with one day to wait, from
        // day 20000 to 20001.
        EXPECT_FALSE(rating.conditionsMet());
        testloop::turn();
        EXPECT_EQ(ev, (std::vector<std::string>{"shown", "later"}));
    }
    day += 1;
    Stores stores(dir.path());
    DesktopRatingService rating(true, stores, links, &presenter, "com.frostlane.cupcakeshop", [&] { return day; });
    // The counts are stored but the thresholds are set again for the new service.
    rating.setLaunchesUntilPrompt(2);
    rating.setSignificantEventsUntilPrompt(1);
    rating.setTimeBeforeReminding(1);
    EXPECT_EQ(rating.launches(), 2);
    EXPECT_TRUE(rating.conditionsMet());  // the reminder day has come
    // The empty id makes the service keep the one from its constructor, as the opened store
    // address shows; the second argument selects the Android store link.
    rating.setApplicationId("", RatingImplementation::Android);
    rating.showRatingDialog();
    presenter.choose(RatingChoice::Rate);
    EXPECT_EQ(links->opened, (std::vector<std::string>{"https://play.google.com/store/apps/details?id=com.frostlane.cupcakeshop"}));
    // Once the user has chosen to rate, the prompt does not come back, although the counts still
    // meet the thresholds.
    EXPECT_FALSE(rating.conditionsMet());
    rating.reset();
    EXPECT_EQ(rating.launches(), 0);
}

TEST(Plugin, DesktopAnswersAndStableDeviceId) {
    testloop::reset();
    TempDir dir;
    // A machine id made for the test, read through the path given to the constructor, keeps the
    // result independent of the computer it runs on.
    std::string machineId = "0123456789abcdef0123456789abcdef";
    std::ofstream(dir.path() / "machine-id") << machineId << "\n";
    DesktopExtensions ext("com.frostlane.cupcakeshop", (dir.path() / "machine-id").string());
    EXPECT_THROW(ext.createContext("com.other.Plugin"), NativeCallError);
    auto ctx = ext.createContext("com.kelvantor.Plugin");
    EXPECT_EQ(ctx->call("isSupported", {}), Value(true));
    EXPECT_TRUE(ctx->call("version", {}).isText());
    std::string id = ctx->call("deviceUniqueId", {Value("vendor")}).toText();
    EXPECT_EQ(id.size(), 32u);
    // The device id must not give away the machine id it comes from. It is the same for a new
    // context of this application and differs for another application.
    EXPECT_EQ(id.find(machineId), std::string::npos);
    EXPECT_EQ(ext.createContext("com.kelvantor.Plugin")->call("deviceUniqueId", {Value("vendor")}).toText(), id);
    DesktopExtensions otherApp("com.frostlane.other", (dir.path() / "machine-id").string());
    EXPECT_NE(otherApp.createContext("com.kelvantor.Plugin")->call("deviceUniqueId", {Value("vendor")}).toText(), id);
    EXPECT_THROW(ctx->call("nope", {}), NativeCallError);

    std::vector<std::pair<std::string, std::string>> status;
    ctx->onStatus = [&](const std::string& c, const std::string& t) { status.emplace_back(c, t); };
    // Nothing is kept for later: the single status event seen below is for package b, not this
    // one.
    ext.notifyPackageRemoved("com.frostlane.a");  // nobody asked yet
    ctx->call("addEventListener", {Value("packagemanager:packageremoved")});
    ext.notifyPackageRemoved("com.frostlane.b");
    EXPECT_TRUE(status.empty());
    testloop::turn();
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].first, "packagemanager:packageremoved");
    EXPECT_EQ(status[0].second, "{\"packageName\":\"com.frostlane.b\"}");
    ctx.reset();
    // The context registered a listener and is gone now, so the extension must not call into it.
    ext.notifyPackageRemoved("com.frostlane.c");
    testloop::turn();  // the released context hears nothing, and nothing breaks
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // 56 bytes, the marker byte and the 8-byte length come to 65, one more than a block of 64, so
    // the padding has to spill into a second block.
    EXPECT_EQ(sha256Hex(std::string(56, 'a')).size(), 64u);
}

TEST(Network, ChangesAndRaisedNoticesReachListenersOnTheLoop) {
    testloop::reset();
    std::string net = "eth0=10.1.2.3;";
    NetworkMonitor mon(1000, [&] { return net; });
    int notices = 0;
    auto h = mon.addListener([&] { ++notices; });
    testloop::turn();
    testloop::advance(1000);
    testloop::turn();
    // The first reading is the state to compare with, not a change, and the second one found the
    // same text.
    EXPECT_EQ(notices, 0);
    net = "wlan0=192.0.2.4;";
    testloop::turn();
    EXPECT_EQ(notices, 0);  // not looked at before the period
    testloop::advance(1000);
    testloop::turn();
    EXPECT_EQ(notices, 1);
    // A raised notice needs no change and no wait for the period, just a turn of the loop.
    mon.raise();
    EXPECT_EQ(notices, 1);
    testloop::turn();
    EXPECT_EQ(notices, 2);
    mon.removeListener(h);
    mon.raise();
    testloop::turn();
    EXPECT_EQ(notices, 2);
}

TEST(DesktopAds, RewardedVideoRewardsWhenClosedAndThenCloses) {
    testloop::reset();
    Device device;
    RecordingAdPresenter presenter;
    // Fill 1.0 and no failing loads make the answer certain, with a latency of 100 ms.
    DesktopAdSettings cfg{true, 1.0, 100, 0};
    DesktopAdService ads(cfg, device, &presenter);
    auto rewarded = ads.createRewarded();
    ASSERT_TRUE(rewarded);
    std::vector<std::string> ev;
    rewarded->events.loaded = [&] { ev.push_back("loaded"); };
    rewarded->events.opened = [&] { ev.push_back("opened"); };
    rewarded->events.videoStarted = [&] { ev.push_back("started"); };
    rewarded->events.reward = [&](double n, const std::string& type) { ev.push_back(type + " " + std::to_string(int(n))); };
    rewarded->events.closed = [&] { ev.push_back("closed"); };
    EXPECT_FALSE(rewarded->show()) << "nothing loaded yet";
    rewarded->load("ca-app-pub-0000000000000000/1000000003", AdRequestBuilder().build());
    testloop::advance(100);
    testloop::turn();
    ASSERT_TRUE(rewarded->isLoaded());
    ASSERT_TRUE(rewarded->show());
    EXPECT_TRUE(presenter.lastRewarded);
    EXPECT_FALSE(rewarded->show()) << "already showing";
    testloop::turn();
    presenter.closeInterstitial();
    testloop::turn();
    // The reward has to come before the closed event, so that a game can still credit it while it
    // handles the end of the ad.
    EXPECT_EQ(ev, (std::vector<std::string>{"loaded", "opened", "started", "reward 1", "closed"}));
}

// A stored day is used only when it is a day a clock can name (2000 to 9999) and not after today;
// anything else is replaced by today. A clock that is far off writes no first day at all.
TEST(Rating, StoredDaysAreCheckedLikeEveryStoredNumber) {
    testloop::reset();
    LogCapture log;
    auto links = std::make_shared<RecordingLinkOpener>();
    const int64_t today = 20500;
    const std::pair<StoreEntry, int> firstDays[] = {
        {Value(0), int(today)},           // written under a clock at 1970
        {Value(-3), int(today)},
        {Value(2932897), int(today)},     // past the year 9999
        {Value(20600), int(today)},       // after today: a clock that went back since
        {Value(1e9), int(today)},
        {Value("20000"), int(today)},
        {ValueMap{}, int(today)},
        {Value(20000), 20000},            // a real day stays
    };
    for (const auto& [stored, expected] : firstDays) {
        TempDir dir;
        {
            Stores stores(dir.path());
            auto& s = stores.open(DesktopRatingService::STORE_NAME);
            // Written straight into the store, past the service's own checks, as a damaged or old
            // file would present it.
            s.set("firstDay", stored);
            s.set("remindDay", Value(-1));
            s.flush();
        }
        Stores stores(dir.path());
        DesktopRatingService rating(true, stores, links, nullptr, "com.example.game", [&] { return today; });
        auto& s = stores.open(DesktopRatingService::STORE_NAME);
        EXPECT_EQ(std::get<Value>(*s.get("firstDay")).toInt(), expected) << std::get_if<Value>(&stored);
        // -1 is no usable reminder day, so the entry is removed instead of replaced.
        EXPECT_FALSE(s.get("remindDay"));
        rating.setLaunchesUntilPrompt(0);
        rating.setSignificantEventsUntilPrompt(0);
        rating.setDaysUntilPrompt(400);
        // With the other conditions at zero, the days decide: the kept day gives 20500 - 20000 =
        // 500, which is at least 400, while a replaced day gives 0.
        EXPECT_EQ(rating.conditionsMet(), today - expected >= 400);
    }
    // 1970, the day before it, and a day past the year 9999.
    for (int64_t wrongClock : {int64_t(0), int64_t(-1), int64_t(3000000)}) {
        TempDir dir;
        Stores stores(dir.path());
        DesktopRatingService rating(true, stores, links, nullptr, "com.example.game", [&] { return wrongClock; });
        EXPECT_FALSE(stores.open(DesktopRatingService::STORE_NAME).get("firstDay")) << wrongClock;
        rating.setLaunchesUntilPrompt(0);
        rating.setSignificantEventsUntilPrompt(0);
        rating.setDaysUntilPrompt(3);
        // Without a first day no time can be counted, so a condition of 3 days is not met, even
        // under a clock of 3000000.
        EXPECT_FALSE(rating.conditionsMet()) << wrongClock;
        rating.setDaysUntilPrompt(-1);
        EXPECT_TRUE(rating.conditionsMet()) << wrongClock;
    }
}

// The stores opened ahead on their own thread are the ones the services hold, with what the file
// holds; opened ahead and never taken, the end of the run waits for them and lets the file go;
// what the opening logs comes out on the loop's thread when the services take them.
TEST(Host, StoresOpenedAheadServeTheRunAndNeverOutliveIt) {
    TempDir dir;
    host::ServiceOptions o;
    o.applicationId = "com.example.ahead";
    o.dataDir = dir.path().string();
    const auto app = host::folders(o.applicationId, o.dataDir).app;
    {
        Stores stores(app);
        // Puts a known value into the file before anything is opened ahead, so the test can tell
        // the real contents from an empty store.
        stores.open("FrostLane").set("gameLevel", Value(int32_t(5)));
        ASSERT_TRUE(stores.flushAll());
    }
    LogCapture logs;
    host::openAhead(o);
    // Given the same options as openAhead(), so that both mean the same folder and the services
    // take over the stores already opened.
    auto held = host::installServices(*host::defaultSettings(), o);
    auto& level = platform().stores->open("FrostLane");
    EXPECT_EQ(std::get<Value>(*level.get("gameLevel")), Value(int32_t(5)));
    level.set("gameLevel", Value(int32_t(6)));
    EXPECT_TRUE(level.flush());
    rt::resetAll();
    held.reset();

    host::openAhead(o);
    rt::resetAll();
    // Opening the same folder directly works only if the stores that nobody took have let the file
    // go. Reading 6 and flushing 7 show that it is neither stale nor locked.
    Stores again(app);
    auto& s = again.open("FrostLane");
    EXPECT_EQ(std::get<Value>(*s.get("gameLevel")), Value(int32_t(6)));
    s.set("gameLevel", Value(int32_t(7)));
    EXPECT_TRUE(s.flush());
    EXPECT_FALSE(logs.contains("[services] stores:")) << logs.lines().front();
    rt::resetAll();

    // What the opening says on its thread is said on this one, when the services take the stores.
    TempDir odd;
    o.dataDir = odd.path().string();
    // A directory in the place of the database file makes the opening fail with a message.
    std::filesystem::create_directories(host::folders(o.applicationId, o.dataDir).app / "stores.sqlite");
    host::openAhead(o);
    // Gives the other thread time to run into the failure, so that the empty log means the message
    // was held back and not that nothing had happened yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(logs.contains("[services] stores:"));
    held = host::installServices(*host::defaultSettings(), o);
    EXPECT_EQ(logs.count("[services] stores:"), 1u);
    EXPECT_TRUE(logs.contains("not a regular file")) << logs.lines().back();
    rt::resetAll();
}
