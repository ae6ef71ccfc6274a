#include "html/site_files.h"

namespace rivuvu::html {
namespace {

// Prose wraps to the screen; a table or a drawing keeps its columns and
// scrolls inside itself, so that no page is wider than a phone's screen.
// The font is one whose full-width characters are two columns wide, so
// that columns of mixed text stay lined up.
constexpr std::string_view kStyle = R"css(@charset "utf-8";
:root { color-scheme: light dark; --muted: #6b6b6b; --rule: #8884; --link: #06c; }
* { box-sizing: border-box; }
html { -webkit-text-size-adjust: 100%; text-size-adjust: 100%; }
body { margin: 0 auto; max-width: 52rem; padding: 0.5rem 1rem 2rem; line-height: 1.5;
  font-family: "IPAGothic", "Noto Sans Mono CJK JP", monospace; overflow-wrap: anywhere; }
a { color: var(--link); }
header.site { border-bottom: 1px solid var(--rule); margin-bottom: 0.75rem; padding-bottom: 0.25rem; }
footer { border-top: 1px solid var(--rule); margin-top: 1rem; padding-top: 0.25rem; }
.bar { display: flex; flex-wrap: wrap; align-items: center; gap: 0.25rem 1rem; }
.bar .doc { font-weight: bold; color: inherit; text-decoration: none; margin-right: auto; }
.number { color: var(--muted); font-size: 0.9em; }
form.search { display: flex; gap: 0.25rem; flex: 1 1 12rem; max-width: 20rem; }
form.search input { flex: 1 1 auto; min-width: 0; font: inherit; padding: 0.1rem 0.3rem; }
form.search button { font: inherit; }
nav.crumbs ol { list-style: none; display: flex; flex-wrap: wrap; gap: 0 0.4rem; margin: 0.25rem 0 0; padding: 0;
  font-size: 0.9em; }
nav.crumbs li + li::before { content: "›"; margin-right: 0.4rem; color: var(--muted); }
nav.pager { display: flex; flex-wrap: wrap; gap: 0.1rem 1rem; margin: 0.25rem 0; }
nav.pager > * { flex: 1 1 14rem; min-width: 0; }
nav.pager .rel { display: inline-block; color: var(--muted); margin-right: 0.4em; }
nav.pager .none { color: var(--muted); }
h1 { font-size: 1.3rem; line-height: 1.4; margin: 0.5rem 0 0.75rem; }
h2 { font-size: 1.1rem; line-height: 1.4; margin: 1.5rem 0 0.5rem; border-bottom: 1px solid var(--rule); }
.part { color: var(--muted); font-weight: normal; }
pre { font-family: "IPAGothic", "Noto Sans Mono CJK JP", monospace; font-size: 1rem; line-height: 1.5; margin: 0;
  white-space: pre-wrap; overflow-wrap: anywhere; }
pre.wide { white-space: pre; overflow-wrap: normal; overflow-x: auto; max-width: 100%; line-height: 1.3; }
.broken { color: #a00; text-decoration: line-through; }
ul.tree, ul.tree ul { list-style: none; padding-left: 1.25rem; margin: 0; }
ul.tree { padding-left: 0; }
.pages a { margin-left: 0.5rem; font-size: 0.9em; }
#results { padding-left: 1.5rem; }
#results li { margin-bottom: 0.75rem; }
.passage { margin: 0.1rem 0 0; }
mark { background: #fe6; color: #000; }
@media (max-width: 30rem) { body { padding: 0.5rem 0.6rem 2rem; } nav.pager .none { display: none; } }
@media (prefers-color-scheme: dark) { :root { --link: #6af; --muted: #999; } mark { background: #a80; color: #fff; } }
@media print {
  header.site, footer, nav, form.search { display: none; }
  body { max-width: none; padding: 0; }
  a { color: inherit; text-decoration: none; }
  pre.wide { overflow: visible; }
}
)css";

// The search script. The index gives three strings per page: its name,
// its heading and its text with its lines joined (see search_index.h); a
// question is read the same way, its blanks joined, and ASCII letters are
// compared ignoring case.
constexpr std::string_view kSearch = R"js("use strict";
(function () {
  var started = performance.now();
  var FIELDS = 3;           // a page's name, heading and text in the index
  var MOST_SHOWN = 500;     // pages listed at most
  var BEFORE = 30;          // characters of a passage before the place found
  var AFTER = 60;           // and after it
  var index = window.rivuvuIndex;
  var form = document.querySelector("form.search");
  var input = form ? form.querySelector("input[name=q]") : null;
  var status = document.getElementById("status");
  var list = document.getElementById("results");

  function fold(text) {
    return text.replace(/[A-Z]+/g, function (letters) { return letters.toLowerCase(); });
  }
  function question(text) {
    return text.replace(/[ \t]+/g, " ").replace(/^ | $/g, "");
  }
  var folded = null;
  function foldedTexts() {
    if (folded === null) {
      folded = [];
      for (var i = 2; i < index.length; i += FIELDS) folded.push(fold(index[i]));
    }
    return folded;
  }
  function say(text) {
    status.textContent = text;
  }
  function passage(text, at, length) {
    var p = document.createElement("p");
    p.className = "passage";
    var from = Math.max(0, at - BEFORE);
    var to = Math.min(text.length, at + length + AFTER);
    p.appendChild(document.createTextNode((from > 0 ? "…" : "") + text.slice(from, at)));
    var mark = document.createElement("mark");
    mark.textContent = text.slice(at, at + length);
    p.appendChild(mark);
    p.appendChild(document.createTextNode(text.slice(at + length, to) + (to < text.length ? "…" : "")));
    return p;
  }
  function show(asked) {
    while (list.firstChild) list.removeChild(list.firstChild);
    var q = question(asked);
    if (input && input.value !== asked) input.value = asked;
    if (q === "") {
      say("検索する語を入れてください。");
      return;
    }
    document.title = "「" + q + "」 " + document.title.replace(/^「.*」 /, "");
    var wanted = fold(q);
    var texts = foldedTexts();
    var found = 0;
    for (var k = 0; k < texts.length; ++k) {
      var at = texts[k].indexOf(wanted);
      if (at < 0) continue;
      if (++found > MOST_SHOWN) continue;
      var item = document.createElement("li");
      var link = document.createElement("a");
      link.href = index[k * FIELDS];
      link.textContent = index[k * FIELDS + 1];
      item.appendChild(link);
      item.appendChild(passage(index[k * FIELDS + 2], at, wanted.length));
      list.appendChild(item);
    }
    if (found === 0) {
      say("「" + q + "」を含むページはありません。");
    } else {
      say("「" + q + "」を含むページ: " + found + " 件" +
          (found > MOST_SHOWN ? " (はじめの " + MOST_SHOWN + " 件)" : ""));
    }
  }

  if (!status || !list) return;
  if (!Array.isArray(index)) {
    say("検索の索引 (search-index.js) を読めませんでした。");
    return;
  }
  var asked = new URLSearchParams(window.location.search).get("q") || "";
  show(asked);
  // How long the answer took, for whoever measures it: from this script's
  // start, and from the page's.
  status.setAttribute("data-ms", (performance.now() - started).toFixed(1));
  status.setAttribute("data-page-ms", performance.now().toFixed(1));
  if (form) {
    form.addEventListener("submit", function (event) {
      event.preventDefault();
      var q = input.value;
      history.replaceState(null, "", "?q=" + encodeURIComponent(q));
      show(q);
    });
  }
  if (input && asked === "") input.focus();
})();
)js";

}  // namespace

std::string_view style_sheet() { return kStyle; }
std::string_view search_script() { return kSearch; }

std::string search_page(const Site& site) {
  std::string page;
  site.head(page, std::string(kSearchWord) + " - " + site.document_title(), card::kNoCard,
            std::string("<script src=\"") + kSearchIndex + "\" defer></script>\n<script src=\"" + kSearchScript +
                "\" defer></script>\n");
  site.top(page, card::kNoCard);
  page += std::string("<main>\n<h1>") + kSearchWord +
          "</h1>\n<p id=\"status\" role=\"status\">検索する語を入れてください。</p>\n"
          "<noscript><p>検索にはスクリプトが要ります。</p></noscript>\n<ol id=\"results\"></ol>\n</main>\n";
  site.bottom(page, card::kNoCard);
  page += "</body>\n</html>\n";
  return page;
}

std::string all_page_start(const Site& site) {
  std::string page;
  site.head(page, std::string(kAllWord) + " - " + site.document_title(), card::kNoCard);
  site.top(page, card::kNoCard);
  page += "<main>\n<h1>";
  page += site.document_title();
  page += "</h1>\n";
  return page;
}

std::string all_page_end(const Site& site) {
  std::string page = "</main>\n";
  site.bottom(page, card::kNoCard);
  page += "</body>\n</html>\n";
  return page;
}

}  // namespace rivuvu::html
