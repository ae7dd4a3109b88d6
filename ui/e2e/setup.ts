// Builds the pages and the stand-in bridge into .e2e/ and serves them for the page tests.
import { execFileSync } from "node:child_process";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { build } from "vite";
import type { TestProject } from "vitest/node";
import { startStaticServer } from "./server";

declare module "vitest" {
  export interface ProvidedContext {
    baseURL: string;
    mockScript: string;
  }
}

const UI = join(__dirname, "..");
const OUT = join(UI, ".e2e");

export default async function setup(project: TestProject) {
  // The same build as the application's, in its own process and production mode.
  execFileSync(join(UI, "node_modules", ".bin", "vite"), ["build", "--logLevel", "error", "--outDir", join(OUT, "dist")], {
    cwd: UI,
    stdio: "inherit",
    env: { ...process.env, NODE_ENV: "production" },
  });
  await build({
    root: UI,
    configFile: false,
    logLevel: "error",
    build: {
      outDir: join(OUT, "mock"),
      emptyOutDir: true,
      minify: false,
      lib: { entry: join(UI, "mock", "auto.ts"), formats: ["iife"], name: "TavrinMockAuto", fileName: () => "mock-bridge.js" },
    },
  });
  const { server, url } = await startStaticServer(join(OUT, "dist"));
  project.provide("baseURL", url);
  project.provide("mockScript", await readFile(join(OUT, "mock", "mock-bridge.js"), "utf8"));
  return () => new Promise<void>((resolve) => server.close(() => resolve()));
}
