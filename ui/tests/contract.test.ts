// The contract file the native test reads is the contract of the pages, and the stand-in keeps to it.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { installMockBridge } from "../mock/bridge";
import { describeContract } from "../src/core/contract";
import { invoke } from "../src/core/native";

const FILE = join(__dirname, "..", "contract", "bridge-contract.json");

describe("bridge contract", () => {
  it("is what contract/bridge-contract.json holds (npm run contract writes it)", () => {
    const text = `${JSON.stringify(describeContract(), null, 2)}\n`;
    if (process.env.TAVRIN_WRITE_CONTRACT === "1") writeFileSync(FILE, text);
    expect(readFileSync(FILE, "utf8")).toBe(text);
  });

  it("has the stand-in answer every command of it and refuse framework commands outside it", async () => {
    const mock = installMockBridge();
    try {
      const { commands } = describeContract();
      const refused: string[] = [];
      for (const name of Object.keys(commands)) {
        if (name === "quit_app") continue;
        await invoke(name).catch((e: unknown) => {
          if (String(e).includes("not found")) refused.push(name);
        });
      }
      expect(refused).toEqual([]);
      for (const outside of ["plugin:window|is_maximized", "plugin:window|close", "plugin:process|exit", "plugin:dialog|message"]) {
        await expect(invoke(outside, { label: "main" })).rejects.toBe(`Command ${outside} not found`);
      }
      await expect(invoke("set_overlay_size", { width: 1, height: 1 })).rejects.toBe("Command set_overlay_size not found");
    } finally {
      mock.uninstall();
    }
  });
});
