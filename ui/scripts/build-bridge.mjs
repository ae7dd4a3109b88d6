// Builds the scripts the shell injects into our pages (src/bridge/*.ts) into dist-bridge/, one
// self-contained script each, for the build to embed into the program.
import { join } from "node:path";
import { build } from "vite";

const UI = join(import.meta.dirname, "..");
const SCRIPTS = { "page-api": "src/bridge/pageApi.ts", relay: "src/bridge/relay.ts" };

let first = true;
for (const [name, entry] of Object.entries(SCRIPTS)) {
  await build({
    root: UI,
    configFile: false,
    publicDir: false,
    logLevel: "error",
    build: {
      outDir: join(UI, "dist-bridge"),
      emptyOutDir: first,
      minify: false,
      target: "es2022",
      lib: { entry: join(UI, entry), formats: ["iife"], name: "_", fileName: () => `${name}.js` },
    },
  });
  first = false;
}
