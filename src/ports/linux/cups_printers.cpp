// Local printer queues from CUPS, asked over a connection of our own so that a
// hung or missing scheduler costs at most about a second.
#include <cups/cups.h>

#include <chrono>
#include <memory>

#include "port_discovery.h"
#include "printer_uri.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kConnectLimitMs = 1000;
constexpr auto kAnswerLimit = std::chrono::milliseconds(1000);
constexpr double kPollSeconds = 0.1;  // how often a silent wait checks the limit

struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
struct IppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};

// Keeps waiting for the answer only while the deadline lies ahead.
int BeforeDeadline(http_t*, void* deadline) {
    return Clock::now() < *static_cast<Clock::time_point*>(deadline) ? 1 : 0;
}

ipp_t* NewGetPrintersRequest() {
    static const char* const kAttributes[] = {"printer-name", "printer-info", "device-uri",
                                              "printer-type"};
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(kAttributes)), nullptr, kAttributes);
    return request;
}

std::vector<PrinterRecord> ReadPrinters(ipp_t* response) {
    std::vector<PrinterRecord> printers;
    std::string queue, info, uri;
    int type = 0;
    auto finish = [&] {
        // Remote queues and classes print to no port of this machine. Queue names
        // cannot hold spaces; the description is the name people gave the printer.
        if (!queue.empty() && !(type & (CUPS_PRINTER_REMOTE | CUPS_PRINTER_CLASS)))
            printers.push_back({info.empty() ? queue : info, PortOfDeviceUri(uri)});
        queue.clear(), info.clear(), uri.clear();
        type = 0;
    };
    for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        const char* name = ippGetName(a);
        if (!name) {  // a separator between two printers' groups
            finish();
            continue;
        }
        if (ippGetGroupTag(a) != IPP_TAG_PRINTER) continue;
        std::string attribute = name;
        const char* text = ippGetString(a, 0, nullptr);
        if (attribute == "printer-type")
            type = ippGetInteger(a, 0);
        else if (!text)
            continue;
        else if (attribute == "printer-name")
            queue = text;
        else if (attribute == "printer-info")
            info = text;
        else if (attribute == "device-uri")
            uri = text;
    }
    finish();
    return printers;
}

}  // namespace

std::vector<PrinterRecord> EnumerateLocalPrinters() {
    // One budget for connecting and answering.
    Clock::time_point deadline = Clock::now() + kAnswerLimit;
    std::unique_ptr<http_t, HttpClose> http(httpConnect2(cupsServer(), ippPort(), nullptr,
                                                         AF_UNSPEC, cupsEncryption(), 1,
                                                         kConnectLimitMs, nullptr));
    if (!http) return {};
    httpSetTimeout(http.get(), kPollSeconds, BeforeDeadline, &deadline);
    std::unique_ptr<ipp_t, IppDelete> response(
        cupsDoRequest(http.get(), NewGetPrintersRequest(), "/"));
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING) return {};
    return ReadPrinters(response.get());
}
