import brandmark from '../../assets/orvane-brandmark.svg';
import { useThemeAsset } from '../preferences/ThemeAssets';

export function BrandMark({ size = 32, className = '' }: { size?: number; className?: string }) {
  const packMark = useThemeAsset('brandMark');
  return (
    <img className={`brand-mark ${className}`} src={packMark ?? brandmark} width={size} height={size} alt="" draggable={false} />
  );
}
