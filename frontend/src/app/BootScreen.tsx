import { BrandMark } from '../shared/ui/BrandMark';

export function BootScreen() {
  return (
    <main className="boot-screen" aria-busy="true" data-phase="boot">
      <BrandMark size={56} />
      <span className="spinner" aria-label="正在启动" />
    </main>
  );
}
