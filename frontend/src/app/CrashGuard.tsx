// A rendering failure anywhere below replaces the page with a way back instead of a blank window.
import { Component, type ReactNode } from 'react';

export class CrashGuard extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <main className="crash-screen" data-testid="app-ready" role="alert">
        <h1>界面暂时无法继续</h1>
        <p>本地连接和配置没有被删除。重新载入后可继续；若重复出现，请导出脱敏诊断。</p>
        <button type="button" className="button primary" onClick={() => window.location.reload()}>
          重新载入
        </button>
      </main>
    );
  }
}
