// Page-test build of the stand-in: installs itself from window.__TAVRIN_MOCK_CONFIG__ before the page script runs.
import { installMockBridge, type MockControl, type MockOptions } from "./bridge";

declare global {
  interface Window {
    __TAVRIN_MOCK_CONFIG__?: MockOptions;
    __tavrinMock?: MockControl;
  }
}

window.__tavrinMock = installMockBridge({ channel: "tavrin-mock", ...(window.__TAVRIN_MOCK_CONFIG__ ?? {}) });
