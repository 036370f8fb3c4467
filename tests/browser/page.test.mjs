// The link map page in a real browser: pages written by the quorvine program from workbook
// folders made here, opened in headless Chromium with vis-network served from the npm package
// (the page's request for it is answered locally, which also checks its integrity hash).
//
// Environment: QUORVINE_BIN (the program), QUORVINE_ARTEFACTS (folder for screenshots).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";
import { writeWorkbook } from "./workbooks.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const binary = process.env.QUORVINE_BIN;
const artefacts = process.env.QUORVINE_ARTEFACTS ?? path.join(os.tmpdir(), "quorvine-browser");
const visPackage = path.join(here, "node_modules", "vis-network");
const visVersion = JSON.parse(fs.readFileSync(path.join(visPackage, "package.json"), "utf8")).version;
const visBytes = fs.readFileSync(path.join(visPackage, "standalone", "umd", "vis-network.min.js"));
const DAY_MS = 24 * 60 * 60 * 1000;
const asRoot = process.getuid() === 0;

const CHROMIUM_ARGS = [
  "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
];

let work;
let context;
let links; // the "links" folder and its page
let odd; // the "odd" folder and its page
let emptyPage; // the page of an empty folder

function accountName(uid) {
  try {
    return execFileSync("getent", ["passwd", String(uid)], { encoding: "utf8" }).split(":")[0];
  } catch {
    return String(uid); // no account: the owner shows as the number
  }
}

// Sets owner and modification time; the owner only when running as root.
function stamp(file, { uid, daysOld }) {
  if (asRoot && uid !== undefined) fs.chownSync(file, uid, 0);
  const time = new Date(Date.now() - daysOld * DAY_MS);
  fs.utimesSync(file, time, time);
}

// Runs the program on `folder` and returns the page file it wrote.
function writeMap(folder, name) {
  const output = path.join(work, `${name}.html`);
  execFileSync(binary, ["-p", "-o", output, folder], { stdio: ["ignore", "ignore", "inherit"] });
  return output;
}

// Opens a page file. `library`: "serve" answers the library request with the npm package's
// file, "abort" fails it, "tampered" serves the file with one byte more.
async function openMap(file, library = "serve") {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.route("**/*", (route) =>
    route.request().url().startsWith("file:") ? route.continue() : route.abort("blockedbyclient"));
  await page.route("**/vis-network.min.js", (route) => {
    if (library === "abort") return route.abort("internetdisconnected");
    const body = library === "tampered" ? Buffer.concat([visBytes, Buffer.from(" ")]) : visBytes;
    return route.fulfill({
      status: 200,
      contentType: "application/javascript",
      headers: { "access-control-allow-origin": "*" },
      body,
    });
  });
  await page.goto(pathToFileURL(file).href);
  return { page, errors };
}

// The drawn graph as plain data: ids, labels, titles, levels, visibility, opacity, colour.
function graphState(page) {
  return page.evaluate(() => {
    const nodes = {};
    for (const id of network.body.data.nodes.getIds()) {
      const o = network.body.nodes[id].options;
      nodes[id] = { label: o.label, title: o.title, group: o.group, level: o.level,
        hidden: Boolean(o.hidden), opacity: o.opacity, color: o.color.background };
    }
    const edges = network.body.data.edges.get().map((e) => [e.from, e.to, e.arrows]);
    return { nodes, edges, nodeCount: network.body.data.nodes.length };
  });
}

function optionTexts(page, selector) {
  return page.$$eval(`${selector} option`, (options) => options.map((o) => [o.value, o.textContent]));
}

// Clicks the node `id` where the network draws it.
async function clickNode(page, id) {
  const point = await page.evaluate((nodeId) => {
    const dom = network.canvasToDOM(network.getPosition(nodeId));
    const box = document.getElementById("map").getBoundingClientRect();
    const point = { x: box.left + dom.x, y: box.top + dom.y };
    return { ...point, target: document.elementFromPoint(point.x, point.y)?.tagName };
  }, id);
  assert.equal(point.target, "CANVAS", `node ${id} is drawn where it can be clicked`);
  await page.mouse.click(point.x, point.y);
}

// The "links" folder: Alpha (owner root, 3 days old) links to linked/Beta (owner daemon,
// 10 days old), linked/Gamma (owner uid 54321 without an account, 40 days old) and a missing
// file; Beta links to Gamma and back to Alpha.
function makeLinksFolder() {
  const folder = path.join(work, "links");
  fs.mkdirSync(path.join(folder, "linked"), { recursive: true });
  const real = fs.realpathSync(folder);
  const files = {
    alpha: path.join(real, "Alpha.xlsx"),
    beta: path.join(real, "linked", "Beta.xlsx"),
    gamma: path.join(real, "linked", "Gamma.xlsx"),
    missing: path.join(real, "Missing.xlsx"),
  };
  writeWorkbook(files.alpha, ["linked/Beta.xlsx", "linked/Gamma.xlsx", "Missing.xlsx"]);
  writeWorkbook(files.beta, ["Gamma.xlsx", "../Alpha.xlsx"]);
  writeWorkbook(files.gamma, []);
  stamp(files.alpha, { uid: 0, daysOld: 3 });
  stamp(files.beta, { uid: 1, daysOld: 10 });
  stamp(files.gamma, { uid: 54321, daysOld: 40 });
  const me = accountName(process.getuid());
  const owners = asRoot
    ? { alpha: accountName(0), beta: accountName(1), gamma: accountName(54321) }
    : { alpha: me, beta: me, gamma: me };
  return { folder, files, owners };
}

// The "odd" folder: a workbook whose own name holds "<" links to a missing file whose name is
// markup.
const MARKUP = '<img src=x onerror="window.injected=1">.xlsx';
function makeOddFolder() {
  const folder = path.join(work, "odd");
  fs.mkdirSync(folder);
  const real = fs.realpathSync(folder);
  const files = { odd: path.join(real, "Odd <name>.xlsx"), markup: path.join(real, MARKUP) };
  writeWorkbook(files.odd, [MARKUP]);
  return { folder, files };
}

before(async () => {
  assert.ok(binary, "QUORVINE_BIN names the program");
  work = fs.mkdtempSync(path.join(os.tmpdir(), "quorvine-page-"));
  fs.mkdirSync(artefacts, { recursive: true });
  links = makeLinksFolder();
  links.page = writeMap(links.folder, "links");
  odd = makeOddFolder();
  odd.page = writeMap(odd.folder, "odd");
  fs.mkdirSync(path.join(work, "empty"));
  emptyPage = writeMap(path.join(work, "empty"), "empty");
  context = await chromium.launchPersistentContext(path.join(work, "profile"), {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1280, height: 800 },
  });
});

after(async () => {
  await context?.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

describe("graph of a linked workbook folder", () => {
  let map;
  let page;
  let errors;
  before(async () => {
    map = links;
    ({ page, errors } = await openMap(links.page));
  });
  after(async () => page.close());

  test("loads the pinned library version with a matching integrity hash", async () => {
    const script = await page.$eval("#graph-library", (s) => [s.src, s.integrity, s.crossOrigin]);
    assert.match(script[0], new RegExp(`^https://[^/]+/.*vis-network@${visVersion.replace(/\./g, "\\.")}/standalone/umd/vis-network\\.min\\.js$`));
    assert.match(script[1], /^sha384-/);
    assert.equal(script[2], "anonymous");
    assert.equal(await page.evaluate(() => typeof vis), "object");
    assert.deepEqual(errors, []);
  });

  test("draws one node per file and one edge per link", async () => {
    const { files, owners } = map;
    const state = await graphState(page);
    assert.equal(state.nodeCount, 4);
    assert.deepEqual(Object.keys(state.nodes).sort(), Object.values(files).sort());
    assert.deepEqual(state.nodes[files.alpha],
      { label: "Alpha.xlsx", title: `${files.alpha}\nOwner: ${owners.alpha}`, group: owners.alpha,
        level: 0, hidden: false, opacity: undefined, color: state.nodes[files.alpha].color });
    assert.equal(state.nodes[files.beta].level, 1);
    assert.equal(state.nodes[files.gamma].level, 2, "placed where first met, under Beta");
    assert.equal(state.nodes[files.missing].label, "Missing.xlsx\n(broken)");
    assert.equal(state.nodes[files.missing].group, "unknown");
    assert.equal(state.nodes[files.missing].color, "#ffa500");
    assert.equal(state.nodes[files.missing].title, undefined);
    assert.deepEqual(state.edges.sort(), [
      [files.alpha, files.beta, "to"], [files.alpha, files.gamma, "to"],
      [files.alpha, files.missing, "to"], [files.beta, files.alpha, "to"],
      [files.beta, files.gamma, "to"],
    ].sort());
  });

  test("lists the owners in the order first met, children before parents", async (t) => {
    const options = await optionTexts(page, "#group-select");
    if (!asRoot) {
      t.skip("not running as root: the fixture files cannot be given other owners");
      assert.deepEqual(options, [["null", "None"], [map.owners.alpha, map.owners.alpha]]);
      return;
    }
    const { alpha, beta, gamma } = map.owners;
    assert.equal(gamma, "54321", "an owner without an account shows as its number");
    assert.deepEqual(options, [["null", "None"], [gamma, gamma], [beta, beta], [alpha, alpha]]);
  });

  test("highlights one owner and fades the others", async (t) => {
    if (!asRoot) return t.skip("not running as root: every fixture file has the same owner");
    const { files, owners } = map;
    await page.selectOption("#group-select", owners.beta);
    let state = await graphState(page);
    assert.equal(state.nodes[files.beta].opacity, 1);
    assert.equal(state.nodes[files.alpha].opacity, 0.1);
    assert.equal(state.nodes[files.gamma].opacity, 0.1);
    assert.equal(state.nodes[files.missing].color, "#ffa50015");
    await page.selectOption("#group-select", "null");
    state = await graphState(page);
    for (const id of [files.alpha, files.beta, files.gamma]) assert.equal(state.nodes[id].opacity, 1);
    assert.equal(state.nodes[files.missing].color, "#ffa500");
  });

  test("filters by age, by the file's own time or with its parent's", async () => {
    const { files } = map;
    const hidden = async () => {
      const state = await graphState(page);
      return Object.keys(state.nodes).filter((id) => state.nodes[id].hidden).sort();
    };
    const cases = [
      { period: "7", parent: false, hidden: [files.beta, files.gamma] },
      { period: "7", parent: true, hidden: [] },
      { period: "30", parent: false, hidden: [files.gamma] },
      { period: "1", parent: true, hidden: [files.alpha, files.beta, files.gamma] },
      { period: "-1", parent: false, hidden: [] },
    ];
    for (const c of cases) {
      await page.selectOption("#modif-select", c.period);
      await page.setChecked("#parent-check", c.parent);
      assert.deepEqual(await hidden(), c.hidden.sort(), `period ${c.period}, parent ${c.parent}`);
    }
  });

  test("shows the selected node's path and owner in the panel", async () => {
    const { files, owners } = map;
    await page.evaluate(() => network.stopSimulation()); // hold the nodes still for the clicks
    await clickNode(page, files.beta);
    const panel = () => page.evaluate(() => {
      const info = document.getElementById("info");
      return { inMap: info.parentElement.id === "map" && info === info.parentElement.lastElementChild,
        blocks: Array.from(info.children, (b) => [b.textContent, b.querySelector("b")?.textContent ?? null]) };
    });
    assert.deepEqual(await panel(), { inMap: true,
      blocks: [[files.beta, null], [`Owner: ${owners.beta}`, "Owner:"]] });
    await clickNode(page, files.missing);
    assert.deepEqual(await panel(), { inMap: true, blocks: [[files.missing, null]] });
  });

  test("controls start, stop and stabilise the simulation and set its time step", async () => {
    // Calls of the network's start and stop, recorded: a graph at rest stabilises again
    // within a frame, so the state alone cannot show that a start happened.
    const toggle = (setUp) => page.evaluate(async (prepare) => {
      window.calls = [];
      for (const name of ["startSimulation", "stopSimulation"]) {
        const original = Object.getPrototypeOf(network)[name];
        network[name] = (...args) => { window.calls.push(name); return original.apply(network, args); };
      }
      if (prepare === "running") {
        network.moveNode(network.body.data.nodes.getIds()[0], 3000, 3000);
        network.startSimulation();
      } else {
        network.stopSimulation();
      }
      window.calls = [];
      document.getElementById("toggle-physics").click();
      return window.calls;
    }, setUp);
    assert.deepEqual(await toggle("running"), ["stopSimulation"]);
    assert.deepEqual(await toggle("stopped"), ["startSimulation"]);
    await page.locator("#time-step").fill("1.5");
    assert.equal(await page.evaluate(() => network.physics.options.timestep), 1.5);
    await page.locator("#time-step").fill("0.65");
    const stabilized = page.evaluate(() => new Promise((resolve) => network.once("stabilized", resolve)));
    await page.click("#stabilize");
    assert.ok((await stabilized).iterations > 0);
  });

  test("draws a graph a person can read (screenshot)", async () => {
    await page.evaluate(() => { network.unselectAll(); network.fit(); });
    await page.waitForTimeout(300);
    await page.screenshot({ path: path.join(artefacts, "link-map.png") });
  });
});

describe("paths holding markup", () => {
  test("are shown as their characters, never as markup", async () => {
    const { files } = odd;
    assert.ok(fs.readFileSync(odd.page, "utf8").includes("Odd \\u003cname>.xlsx"));
    const { page, errors } = await openMap(odd.page);
    const state = await graphState(page);
    assert.equal(state.nodes[files.odd].label, "Odd <name>.xlsx");
    assert.equal(state.nodes[files.markup].label, `${MARKUP}\n(broken)`);
    await page.evaluate(() => network.stopSimulation());
    await clickNode(page, files.markup);
    assert.equal(await page.textContent("#info"), files.markup);
    assert.equal(await page.evaluate(() => document.querySelectorAll("img").length), 0);
    assert.equal(await page.evaluate(() => window.injected), undefined);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("an empty folder", () => {
  test("gives an empty graph and only the None owner", async () => {
    const { page } = await openMap(emptyPage);
    assert.deepEqual(await page.evaluate(() => inputData), []);
    assert.equal((await graphState(page)).nodeCount, 0);
    assert.deepEqual(await optionTexts(page, "#group-select"), [["null", "None"]]);
    assert.deepEqual(await optionTexts(page, "#modif-select"), [
      ["-1", "All time"], ["1", "Last day"], ["7", "Last week"], ["30", "Last month"],
      ["90", "Last 1Q"], ["180", "Last 2Q"], ["270", "Last 3Q"], ["365", "Last year"]]);
    await page.close();
  });
});

describe("without the graph library", () => {
  // The list's items as [depth, path text, marked broken], in document order, each checked to
  // be indented deeper than a shallower one.
  const listed = async (page) => {
    const items = await page.$$eval("#fallback li", (lis) => lis.map((li) => {
      const path = li.querySelector(".path");
      return [Number(li.dataset.depth), path.textContent, path.classList.contains("broken"),
        parseFloat(getComputedStyle(li).paddingLeft)];
    }));
    const step = items.find((i) => i[0] === 2)?.[3];
    assert.ok(step > 0, "children are indented");
    for (const [depth, , , indent] of items) assert.equal(indent, (depth - 1) * step);
    return items.map((i) => i.slice(0, 3));
  };

  for (const library of ["abort", "tampered"]) {
    test(`lists the link trees as text (${library} library request)`, async () => {
      const { page, errors } = await openMap(links.page, library);
      const notice = await page.textContent("#fallback p");
      assert.match(notice, /graph library could not be loaded from https:\/\/\S+vis-network\.min\.js/);
      assert.equal(await page.isVisible("#map"), false);
      assert.equal(await page.isVisible("#owner"), false);
      const { alpha, beta, gamma, missing } = links.files;
      assert.deepEqual(await listed(page), [
        [1, alpha, false], [2, beta, false], [3, gamma, false], [3, alpha, false],
        [2, gamma, false], [2, `${missing} (broken)`, true],
      ]);
      assert.deepEqual(errors, []);
      if (library === "abort") await page.screenshot({ path: path.join(artefacts, "link-list.png") });
      await page.close();
    });
  }

  test("shows markup in paths as text", async () => {
    const { page } = await openMap(odd.page, "abort");
    assert.deepEqual(await listed(page), [[1, odd.files.odd, false], [2, `${odd.files.markup} (broken)`, true]]);
    assert.equal(await page.evaluate(() => document.querySelectorAll("img").length), 0);
    assert.equal(await page.evaluate(() => window.injected), undefined);
    await page.close();
  });
});

// A chain of linked workbooks deeper than a browser's script parser nests: chain/W0 links to
// deep/W1, which links to W2, and so on.
const CHAIN_LENGTH = 3000;
function makeChainFolder() {
  const folder = path.join(work, "chain");
  fs.mkdirSync(path.join(folder, "deep"), { recursive: true });
  const name = (i) => `W${i}.xlsx`;
  writeWorkbook(path.join(folder, name(0)), [`deep/${name(1)}`]);
  for (let i = 1; i < CHAIN_LENGTH; i++)
    writeWorkbook(path.join(folder, "deep", name(i)), i + 1 < CHAIN_LENGTH ? [name(i + 1)] : []);
  return { folder };
}

describe("a long chain of linked workbooks", () => {
  let chainPage;
  before(() => {
    const chain = makeChainFolder();
    chainPage = writeMap(chain.folder, "chain");
  });

  test("is drawn in full", async () => {
    const { page, errors } = await openMap(chainPage);
    const drawn = await page.evaluate(() => ({
      nodes: network.body.data.nodes.length,
      edges: network.body.data.edges.length,
      deepest: Math.max(...network.body.data.nodes.map((n) => n.level)),
    }));
    assert.deepEqual(drawn, { nodes: CHAIN_LENGTH, edges: CHAIN_LENGTH - 1, deepest: CHAIN_LENGTH - 1 });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("is listed in full without the graph library", async () => {
    const { page, errors } = await openMap(chainPage, "abort");
    const depths = await page.$$eval("#fallback li", (lis) => lis.map((li) => Number(li.dataset.depth)));
    assert.deepEqual(depths, Array.from({ length: CHAIN_LENGTH }, (_, i) => i + 1));
    assert.equal(await page.textContent(`#fallback li:nth-child(${CHAIN_LENGTH}) .details`), `level ${CHAIN_LENGTH}: `);
    assert.deepEqual(errors, []);
    await page.screenshot({ path: path.join(artefacts, "chain-list.png") });
    await page.close();
  });
});

describe("page functions", () => {
  test("traverse_bottom_up visits children first, also down a very long chain", async () => {
    const { page } = await openMap(emptyPage);
    const result = await page.evaluate(() => {
      const visits = [];
      const tree = { path: "a", refs: [{ path: "b", refs: [{ path: "c" }] }, { path: "d" }] };
      traverse_bottom_up(tree, (node, level) => visits.push(`${node.path}${level}`));
      traverse_bottom_up({ path: "e" }, (node, level) => visits.push(`${node.path}${level}`), 5);
      let chain = { path: "end", refs: [] };
      for (let i = 0; i < 200000; i++) chain = { path: String(i), refs: [chain] };
      let count = 0;
      let first = null;
      traverse_bottom_up(chain, (node, level) => { if (count++ === 0) first = [node.path, level]; });
      return { visits, count, first };
    });
    assert.deepEqual(result.visits, ["c2", "b1", "d1", "a0", "e5"]);
    assert.deepEqual(result, { visits: result.visits, count: 200001, first: ["end", 200000] });
    await page.close();
  });

  test("getDisplayName takes what follows the last slash or backslash", async () => {
    const { page } = await openMap(emptyPage);
    const names = await page.evaluate(() => ["C:\\share\\Book.xlsx", "/srv/a\\b/c.xls", "/srv/a/b\\c.xls",
      "plain.ods", "ends/", ""].map(getDisplayName));
    assert.deepEqual(names, ["Book.xlsx", "c.xls", "c.xls", "plain.ods", "", ""]);
    await page.close();
  });
});
